/*
 * Reads the two token-list formats of the speech models from UTF-8 files into id-to-text maps.
 * load_tokens and load_vocab both go through read_utf8_file, which refuses unreadable or non-UTF-8
 * files, and then for_each_line. Each loader parses lines with its own split rule and id parser,
 * and a malformed line is dropped silently rather than failing the load. decode_tokens_base64 and
 * token_text_cleanup rewrite texts afterwards, and load_vocab applies the latter to every entry.
 */
#include "speech/decode/tokens.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>

namespace tamberly::speech::decode {
namespace {

constexpr std::string_view kLogTarget = "tamberly::speech::decode::tokens";
constexpr std::string_view kWordMarker = "\xE2\x96\x81";  // U+2581
constexpr std::string_view kBlankToken = "<blk>";

std::string os_error_text(int error) {
  return std::generic_category().message(error);
}

std::expected<std::string, IoErrorText> read_utf8_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(os_error_text(errno));
  std::string text;
  std::array<char, 8192> buffer;
  while (true) {
    const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
    text.append(buffer.data(), count);
    // A short read ends the loop whether it came from end of file or from an error, and ferror
    // below tells the two apart. A file whose size is an exact multiple of 8192 takes one extra
    // read that returns 0.
    if (count < buffer.size()) break;
  }
  if (std::ferror(file.get())) return std::unexpected(os_error_text(errno != 0 ? errno : EIO));
  if (!core::is_valid_utf8(text)) return std::unexpected(IoErrorText("stream did not contain valid UTF-8"));
  return text;
}

// Calls `visit` with every line, without its LF (and a CR right before it); a last line without
// LF counts.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// A signed decimal with an optional sign, nothing else.
std::optional<std::int64_t> parse_signed_id(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars accepts a leading '-' but not '+', so the '+' is stripped by hand; requiring a
    // digit after it stops "+-5" from parsing as -5.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Decimal digits with an optional leading "+", as an unsigned 64-bit value.
std::optional<std::uint64_t> parse_unsigned_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Standard Base64 with canonical "=" padding; none for anything else.
std::optional<std::string> decode_base64(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Each 4-character group carries 24 bits, 6 per character. An empty text is valid and decodes to
  // an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last_group = i + 4 == text.size();
    std::size_t padding = 0;
    // Only the last group may carry "="; anywhere else, or in a position the padding does not
    // cover, "=" fails in value_of.
    if (last_group) padding = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j >= 4 - padding) {
        value = 0;
      } else {
        value = value_of(text[i + j]);
        if (value < 0) return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Canonical: the bits that the padding leaves over must be zero.
    if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // With padding 1 the group yields 2 bytes, and with padding 2 one byte. For example, padding 2
    // keeps only bits 23..16, which is why bits 15..0 were required to be zero above.
    bytes.push_back(static_cast<char>(group >> 16 & 0xFF));
    if (padding < 2) bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
  }
  return bytes;
}

// The byte offset and length of the last Unicode white-space character of `text`, if any.
std::optional<std::pair<std::size_t, std::size_t>> last_whitespace(std::string_view text) {
  std::optional<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t i = 0; i < text.size();) {
    const auto code_point = core::decode_code_point(text, i);
    if (core::is_unicode_whitespace(code_point.value)) found = {i, code_point.length};
    i += code_point.length;
  }
  return found;
}

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  const auto trimmed = core::trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};
  // Only the end of the trimmed view is used and the start stays at text's start, so leading white
  // space is kept: "  a b  " becomes "  a b".
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

std::expected<TokenTable, IoErrorText> load_tokens(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(std::move(text.error()));

  TokenTable table;
  for_each_line(*text, [&](std::string_view raw_line) {
    const auto line = core::trim_unicode_whitespace(raw_line);
    if (line.empty()) return;
    const auto split = last_whitespace(line);
    if (!split) return;
    const auto id = parse_signed_id(line.substr(split->first + split->second));
    if (!id) return;
    // The text is everything before the last white space, so inner spaces survive: "a b 5" maps 5
    // to "a b", and "a  5" maps 5 to "a " with one of its two spaces. insert_or_assign lets a
    // later line win for a repeated id.
    table.insert_or_assign(*id, std::string(line.substr(0, split->first)));
  });
  core::logger(kLogTarget)->info("Loaded {} tokens from {}", table.size(), fmt::format("{:?}", path.string()));
  return table;
}

void decode_tokens_base64(TokenTable& table) {
  for (auto& [id, text] : table) {
    auto decoded = decode_base64(text);
    // A text that is not canonical Base64, or that decodes to invalid UTF-8, is left unchanged;
    // there is no per-entry error.
    if (decoded && core::is_valid_utf8(*decoded)) text = std::move(*decoded);
  }
}

std::string token_text_cleanup(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  while (!text.empty()) {
    const auto marker = text.find(kWordMarker);
    // substr with npos appends the rest of the text, so the last segment is copied before the loop
    // ends; two markers in a row give two spaces.
    cleaned.append(text.substr(0, marker));
    if (marker == std::string_view::npos) break;
    cleaned.push_back(' ');
    text.remove_prefix(marker + kWordMarker.size());
  }
  return cleaned;
}

std::expected<Vocabulary, IoErrorText> load_vocab(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(std::move(text.error()));

  struct Entry {
    std::string_view text;
    std::uint64_t id = 0;
  };
  std::vector<Entry> entries;
  std::optional<std::uint32_t> blank_id;
  std::uint64_t highest_id = 0;
  for_each_line(*text, [&](std::string_view raw_line) {
    const auto line = trim_end_unicode_whitespace(raw_line);
    // Unlike load_tokens, the split is at an ASCII space only, and a line that begins with a space
    // gives an empty token text.
    const auto first_space = line.find(' ');
    if (first_space == std::string_view::npos) return;
    const auto token = line.substr(0, first_space);
    const auto rest = line.substr(first_space + 1);
    // The id ends at the next space, so anything after it on the line is ignored: "a 5 x" gives id
    // 5.
    const auto id = parse_unsigned_id(rest.substr(0, rest.find(' ')));
    if (!id) return;
    // If "<blk>" appears twice, the later id wins. An id too large for the cast fails the range
    // check below.
    if (token == kBlankToken) blank_id = static_cast<std::uint32_t>(*id);
    entries.push_back({token, *id});
    highest_id = std::max(highest_id, *id);
  });
  if (highest_id > kMaxVocabularyId) {
    return std::unexpected(
        fmt::format("Vocabulary id {} is larger than the largest supported id {}", highest_id, kMaxVocabularyId));
  }

  // Ids need not be dense: ids 0, 1 and 3 give four slots, with slot 2 empty. With no entries the
  // table still has one empty slot. A repeated id keeps the text of its last line.
  Vocabulary vocabulary{.tokens = std::vector<std::string>(entries.empty() ? 1 : highest_id + 1), .blank_id = blank_id};
  for (const auto& entry : entries) vocabulary.tokens[entry.id] = token_text_cleanup(entry.text);
  core::logger(kLogTarget)->info("Loaded {} vocab tokens from {}", vocabulary.tokens.size(), path.string());
  return vocabulary;
}

}  // namespace tamberly::speech::decode
