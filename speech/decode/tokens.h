// Token tables of the ONNX speech models: the SenseVoice "tokens.txt" (text, white space, id) and
// the Parakeet "vocab.txt" (text, one space, id, with "<blk>" naming the blank), and the clean-up
// of sentencepiece word markers. Both loaders log under "tamberly::speech::decode::tokens".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamberly::speech::decode {

using TokenTable = std::unordered_map<std::int64_t, std::string>;

// The text of an I/O error as the operating system words it (e.g. "No such file or directory"),
// or "stream did not contain valid UTF-8".
using IoErrorText = std::string;

// Reads a tokens file: one "text id" entry per line, split at the line's last white space; lines
// without white space or without a valid id are skipped; a later line overrides an earlier id.
std::expected<TokenTable, IoErrorText> load_tokens(const std::filesystem::path& path);

// Replaces every text that is canonical standard Base64 of valid UTF-8 by its decoding; other
// texts stay as they are.
void decode_tokens_base64(TokenTable& table);

// Every U+2581 (the word-start marker) becomes one space; nothing else changes.
std::string token_text_cleanup(std::string_view text);

// A Parakeet vocabulary: texts indexed by id (unnamed ids hold ""), markers already cleaned up.
struct Vocabulary {
  std::vector<std::string> tokens;
  std::optional<std::uint32_t> blank_id;  // the id of "<blk>", when the file names it
};

// The largest id a vocabulary may use: the file numbers its tokens densely from 0, so an id
// beyond this is a defect, refused instead of allocating a table for it.
inline constexpr std::uint64_t kMaxVocabularyId = 1'000'000;

// Reads "vocab.txt": per line "text id" split at single spaces; malformed lines are skipped.
std::expected<Vocabulary, IoErrorText> load_vocab(const std::filesystem::path& path);

}  // namespace tamberly::speech::decode
