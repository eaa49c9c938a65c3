/*
 * Translates text with a local Ollama model and checks that the reply really is a translation.
 * ollama_translate picks the path by model name: names starting with "translategemma" get one user
 * prompt built from language names and codes, and fail on an empty reply or one that only repeats
 * the input. Every other model gets system-rule messages and up to MAX_TRANSLATION_ATTEMPTS chat
 * rounds; each reply is cleaned, cut to its Latin sentences when it should be English but is
 * largely CJK, and tested for being untranslated. A transport error from ollama_chat ends either
 * path at once.
 */
#include "external/ollama_translation.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/unicode_case.h"
#include "core/utf8.h"
#include "external/prompt_util.h"

namespace tamberly::external {
namespace {

using core::AppError;
using core::AppResult;
using nlohmann::json;

// Uses the same log target as the client, so translation messages appear under the same logger
// name.
constexpr std::string_view kLogTarget = "tamberly::external::ollama_client";
// Above this share of CJK characters an English reply is cut down to its Latin sentences.
constexpr double kEnglishCleanupCjkRatio = 0.3;
// Above this share an English reply to a CJK input counts as untranslated.
constexpr double kUntranslatedCjkRatio = 0.5;

std::shared_ptr<spdlog::logger> translation_log() {
  return core::logger(kLogTarget);
}

// Counts Hiragana and Katakana (U+3040 to U+30FF), the CJK Unified Ideographs block and
// precomposed Hangul syllables; CJK punctuation such as "。" and full-width Latin letters are not
// counted.
bool is_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

// The text as the untranslated tests compare it: words joined by one blank, lower-cased.
std::string comparison_form(std::string_view text) {
  std::string joined;
  // Splitting on Unicode white space and rejoining makes runs of spaces, tabs and line breaks
  // compare as one blank: "  Hello\n  World " becomes "hello world".
  for (const auto& word : core::split_unicode_whitespace(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return core::unicode_lower(joined);
}

bool contains_cjk(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const core::CodePoint cp = core::decode_code_point(text, i);
    if (is_cjk(cp.value)) return true;
    i += cp.length;
  }
  return false;
}

// CJK characters among the characters that are not white space; 0 for a blank text.
double cjk_ratio(std::string_view text) {
  std::size_t visible = 0;
  std::size_t cjk = 0;
  for (std::size_t i = 0; i < text.size();) {
    const core::CodePoint cp = core::decode_code_point(text, i);
    if (!core::is_unicode_whitespace(cp.value)) {
      ++visible;
      if (is_cjk(cp.value)) ++cjk;
    }
    i += cp.length;
  }
  // Example: "日本 ab" has 4 visible characters (the blank is skipped), 2 of them CJK, giving 0.5.
  // That is above the 0.3 cleanup threshold but not above the 0.5 untranslated one.
  return visible == 0 ? 0.0 : static_cast<double>(cjk) / static_cast<double>(visible);
}

// The text cut after every sentence end (".", "!", "?", line feed and their full-width forms); each
// piece keeps its terminator.
std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const core::CodePoint cp = core::decode_code_point(text, i);
    i += cp.length;
    const char32_t c = cp.value;
    // Each terminator closes a piece of its own, so "Wait..." gives "Wait.", "." and "."; text
    // after the last terminator becomes a final piece below.
    if (c == '.' || c == '!' || c == '?' || c == '\n' || c == U'。' || c == U'！' || c == U'？') {
      pieces.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

bool is_latin_sentence(std::string_view piece) {
  // A piece counts as Latin only when it has at least one ASCII letter and no CJK character, so
  // pieces of bare punctuation such as "." are dropped.
  if (piece.empty() || contains_cjk(piece)) return false;
  for (const char c : piece) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

// The Latin-script sentences of a reply that should be English but came back mostly in CJK script,
// joined by one blank; the reply unchanged when it has none.
std::string keep_latin_sentences(const std::string& reply) {
  std::string kept;
  for (const std::string_view piece : split_sentences(reply)) {
    const std::string_view sentence = core::trim_unicode_whitespace(piece);
    if (!is_latin_sentence(sentence)) continue;
    if (!kept.empty()) kept += ' ';
    kept += sentence;
  }
  // Example: "日本語。This is a test." keeps only "This is a test."; a reply without any Latin
  // sentence is returned whole.
  return kept.empty() ? reply : kept;
}

bool looks_untranslated(std::string_view input, std::string_view reply, std::string_view source_language,
                        std::string_view target_language) {
  const std::string in = comparison_form(input);
  const std::string out = comparison_form(reply);
  // A blank input or reply is never called untranslated; an empty reply is handled by the caller.
  if (in.empty() || out.empty()) return false;
  // A reply identical to the input counts as untranslated only when the language names differ.
  if (out == in && source_language != target_language) return true;
  // For an English target, a CJK input whose reply is still more than half CJK among its visible
  // characters also counts; a ratio of exactly 0.5 passes.
  return target_language == "English" && contains_cjk(input) && cjk_ratio(reply) > kUntranslatedCjkRatio;
}

AppResult<std::string> translate_with_translategemma(const OllamaClientConfig& config, std::string_view text,
                                                     std::string_view source_language, std::string_view target_language,
                                                     std::string_view model, std::stop_token stop) {
  // An unknown source language falls back to the code "auto", but the target must be in the table;
  // otherwise the call fails before anything is sent.
  const std::string_view source_code = language_code_for_name(source_language).value_or("auto");
  const auto target_code = language_code_for_name(target_language);
  if (!target_code) {
    return std::unexpected(AppError::Translation(fmt::format("translategemmaが未対応の言語です: {}", target_language)));
  }
  const std::string prompt =
      build_translategemma_prompt(source_language, source_code, target_language, *target_code, text);
  translation_log()->info("translategemma翻訳開始 (model={}, {} → {})", model, source_code, *target_code);

  // The model's own three defaults, written out rather than taken from the per-model table.
  const json options = {{"num_ctx", 4096}, {"num_predict", 1024}, {"temperature", 0.1}};
  const json body = build_ollama_chat_body(model, json::array({ollama_message("user", prompt)}), options);
  auto reply = ollama_chat(config, body, std::move(stop));
  if (!reply) return reply;

  const std::string cleaned = strip_thinking_tags(*reply);
  if (cleaned.empty()) return std::unexpected(AppError::Translation("translategemmaから空のレスポンスが返されました"));
  // This echo test applies whatever the languages are, and there is no further attempt beyond
  // ollama_chat's own transport retries.
  if (comparison_form(cleaned) == comparison_form(text)) {
    return std::unexpected(AppError::Translation("translategemmaが原文をそのまま返しました"));
  }
  translation_log()->info("オフライン翻訳完了: {} 文字 → {} 文字", core::char_count(text), core::char_count(cleaned));
  return cleaned;
}

json chat_form_messages(std::string_view text, std::string_view source_language, std::string_view target_language,
                        const std::vector<std::string>& extra_rules, bool with_reminder) {
  json messages = json::array();
  // fmt::runtime skips compile-time checking of the prompt's placeholders, which receive the
  // source language and then the target language.
  messages.push_back(
      ollama_message("system", fmt::format(fmt::runtime(OFFLINE_TRANSLATOR_PROMPT), source_language, target_language)));
  for (const auto& rule : extra_rules) messages.push_back(ollama_message("system", rule));
  // The reminder is added only from the second attempt on, between the caller's extra rules and
  // the input rules.
  if (with_reminder) messages.push_back(ollama_message("system", RETRY_REMINDER));
  // The input rules stand on their own here, without the blank lines that join them to a longer prompt.
  std::string input_rules = translation_input_rules();
  while (input_rules.starts_with('\n')) input_rules.erase(0, 1);
  messages.push_back(ollama_message("system", input_rules));
  messages.push_back(ollama_message("user", wrap_input(text)));
  return messages;
}

AppResult<std::string> translate_with_chat(const OllamaClientConfig& config, std::string_view text,
                                           std::string_view source_language, std::string_view target_language,
                                           std::string_view model, const std::vector<std::string>& extra_rules,
                                           std::stop_token stop) {
  std::string candidate;
  for (int attempt = 1; attempt <= MAX_TRANSLATION_ATTEMPTS; ++attempt) {
    const json messages = chat_form_messages(text, source_language, target_language, extra_rules, attempt > 1);
    const json body = build_ollama_chat_body(model, messages, ollama_options_for_model(model));
    // stop is copied, not moved, because every attempt needs it.
    auto answer = ollama_chat(config, body, stop);
    if (!answer) return answer;

    std::string reply = strip_thinking_tags(*answer);
    // With an English target and more than 30% CJK, only the Latin sentences are kept before the
    // untranslated test: a reply at 0.4 is cut down, while one at 0.2 is left alone.
    if (target_language == "English" && cjk_ratio(reply) > kEnglishCleanupCjkRatio) {
      reply = keep_latin_sentences(reply);
    }
    // The candidate is overwritten on every attempt, so the fallback is the last attempt's reply,
    // even when that one is empty and an earlier one was not.
    candidate = reply;
    if (!reply.empty()) {
      if (!looks_untranslated(text, reply, source_language, target_language)) {
        translation_log()->info("オフライン翻訳完了: {} 文字 → {} 文字", core::char_count(text),
                                core::char_count(reply));
        return reply;
      }
      // The last attempt logs no retry warning; the loop ends and the fallback below applies.
      if (attempt < MAX_TRANSLATION_ATTEMPTS) {
        translation_log()->warn("オフライン翻訳: 未翻訳と判定、リトライします (attempt {})", attempt);
      }
    }
  }
  // After all attempts, an empty last reply is an error, while a non-empty one judged untranslated
  // is returned anyway, with a warning.
  if (candidate.empty()) return std::unexpected(AppError::Translation("Ollamaから空のレスポンスが返されました"));
  translation_log()->warn("オフライン翻訳: 未翻訳判定だがフォールバックとして使用");
  return candidate;
}

}  // namespace

std::optional<std::string_view> language_code_for_name(std::string_view name) {
  // Matches the English language name exactly and case-sensitively, across nine languages.
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"Japanese", "ja"}, {"English", "en"}, {"Chinese", "zh"}, {"Korean", "ko"},     {"French", "fr"},
      {"Italian", "it"},  {"German", "de"},  {"Spanish", "es"}, {"Portuguese", "pt"},
  };
  for (const auto& [language, code] : kCodes) {
    if (language == name) return code;
  }
  return std::nullopt;
}

std::string build_translategemma_prompt(std::string_view source_name, std::string_view source_code,
                                        std::string_view target_name, std::string_view target_code,
                                        std::string_view text) {
  // The target name appears twice (in the role line and before "grammar"), and three line feeds
  // separate the instructions from the text, which is inserted unchanged.
  return fmt::format(
      "You are a professional {} ({}) to {} ({}) translator. Accurately convey the meaning while adhering to {} "
      "grammar and cultural sensitivities.\n\n\n{}",
      source_name, source_code, target_name, target_code, target_name, text);
}

AppResult<std::string> ollama_translate(const OllamaClientConfig& config, std::string_view text,
                                        std::string_view source_language, std::string_view target_language,
                                        std::string_view model, const std::vector<std::string>& extra_rules,
                                        std::stop_token stop) {
  // A prefix test on the model name: "translategemma:12b" takes the single-prompt path, which does
  // not use extra_rules; every other model uses the chat-form path with its retries.
  if (model.starts_with("translategemma")) {
    return translate_with_translategemma(config, text, source_language, target_language, model, std::move(stop));
  }
  return translate_with_chat(config, text, source_language, target_language, model, extra_rules, std::move(stop));
}

}  // namespace tamberly::external
