/*
 * Builds the instruction text for the transcription models that accept it and sends one online
 * transcription: the key is checked first, the samples are then encoded as WAV, and the upload
 * goes to the OpenAI client with the hint and the instructions.
 */
#include "coordinator/online_transcription.h"

#include "coordinator/wav_encoder.h"
#include "core/logging.h"
#include "core/unicode.h"

namespace tamberly::coordinator {
namespace {

constexpr std::string_view kInstructionsPreamble =
    "Format the transcribed text according to these rules. Only apply the specified changes; do not alter "
    "anything else.";

// Only these two model names, compared exactly, take instructions.
bool takes_instructions(std::string_view model) {
  return model == "gpt-4o-mini-transcribe" || model == "gpt-4o-transcribe";
}

// The non-blank lines of a format prompt, trimmed (a carriage return before a line feed goes too).
std::vector<std::string> format_prompt_lines(std::string_view prompt) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The <= lets a text without a final line feed still yield its last line; an empty prompt runs
  // once and yields nothing.
  while (start <= prompt.size()) {
    // find returns npos after the last line feed; clamping it to the size makes the final segment
    // run to the end.
    const std::size_t end = std::min(prompt.find('\n', start), prompt.size());
    const std::string_view line = core::trim_unicode_whitespace(prompt.substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::optional<std::string> build_transcription_instructions(std::string_view model, bool format_enabled,
                                                            const std::vector<models::PromptRule>& rules,
                                                            const models::FormatCategory* matched_category) {
  if (!takes_instructions(model) || !format_enabled) return std::nullopt;
  std::vector<std::string> lines;
  // Rule contents go in untrimmed and unfiltered, so an empty rule still becomes a bare "- " line.
  for (const auto& rule : rules) lines.push_back(rule.content);
  if (matched_category != nullptr && !matched_category->format_prompt.empty()) {
    for (auto& line : format_prompt_lines(matched_category->format_prompt)) lines.push_back(std::move(line));
  }
  if (lines.empty()) return std::nullopt;

  // For example, one rule "Use commas" gives the preamble, a blank line, then "- Use commas", with
  // no trailing line feed.
  std::string instructions(kInstructionsPreamble);
  instructions.append("\n\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) instructions.push_back('\n');
    instructions.append("- ").append(lines[i]);
  }
  return instructions;
}

core::AppResult<std::string> transcribe_online(const external::OpenAiConfig& openai,
                                               const core::AppResult<std::string>& api_key,
                                               std::span<const float> samples, std::string_view model,
                                               std::string_view language,
                                               const std::optional<std::string>& vocabulary_hint,
                                               const std::optional<std::string>& instructions) {
  // A missing key ends the call before any encoding, with the key's own error.
  if (!api_key) return std::unexpected(api_key.error());
  std::string wav = encode_wav(samples);
  core::logger("tamberly::coordinator")->debug("WAVエンコード完了: {} バイト", wav.size());

  return external::openai_transcribe(openai, *api_key, std::move(wav), model, language, vocabulary_hint, instructions);
}

}  // namespace tamberly::coordinator
