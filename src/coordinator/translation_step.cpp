#include "coordinator/translation_step.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/unicode.h"
#include "services/chat_model.h"

namespace tamberly::coordinator {
namespace {

using core::AppError;

constexpr std::string_view kLogTarget = "tamberly::coordinator";

std::shared_ptr<spdlog::logger> step_log() {
  return core::logger(kLogTarget);
}

// The user's translation rules: a JSON list of strings, used as stored; anything else is no rules.
std::vector<std::string> parse_translation_prompts(std::string_view text) {
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<std::string> prompts;
  for (const auto& entry : parsed) {
    if (!entry.is_string()) return {};
    prompts.push_back(entry.get<std::string>());
  }
  return prompts;
}

std::unexpected<std::string> failure(const AppError& error) {
  return std::unexpected(error.message());
}

// A model that answers nothing has not translated anything; passing the empty text on would paste
// nothing and store an empty translation as if it had worked.
AppError empty_translation(std::string_view model) {
  return AppError::Translation(fmt::format("翻訳モデルから空のレスポンスが返されました (model={})", model));
}

}  // namespace

std::string language_name(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"ja", "Japanese"}, {"en", "English"}, {"zh", "Chinese"}, {"ko", "Korean"},     {"fr", "French"},
      {"it", "Italian"},  {"de", "German"},  {"es", "Spanish"}, {"pt", "Portuguese"}, {"ru", "Russian"},
      {"ar", "Arabic"},   {"hi", "Hindi"},   {"th", "Thai"},    {"vi", "Vietnamese"}, {"id", "Indonesian"},
  };
  for (const auto& [known, name] : kNames) {
    if (known == code) return std::string(name);
  }
  if (!code.empty() && code != "auto") step_log()->warn("未知の言語コード: {}", code);
  return {};
}

std::expected<TranslationOutcome, std::string> translate_text(const services::LanguageModelAccess& access,
                                                              services::IOllamaServer& ollama_server,
                                                              std::string_view text, const PipelineConfig& config,
                                                              std::string_view transcription_language,
                                                              std::string_view translation_prompts,
                                                              const services::ApiKeys& keys) {
  if (!config.translation_enabled) {
    step_log()->debug("翻訳は無効です。スキップします");
    return TranslationOutcome{};
  }
  if (transcription_language == config.output_language) {
    step_log()->info("出力言語と文字起こし言語が同じです ({}). 翻訳をスキップします", config.output_language);
    return TranslationOutcome{};
  }
  // Nothing was said: there is nothing to send, and a model asked to translate nothing makes things up.
  if (core::trim_unicode_whitespace(text).empty()) {
    step_log()->info("文字起こし結果が空のため翻訳をスキップします");
    return TranslationOutcome{};
  }

  const std::vector<std::string> prompts = parse_translation_prompts(translation_prompts);
  const std::string source = language_name(transcription_language);
  const std::string target = language_name(config.output_language);

  const bool offline = config.translation_mode == "offline";
  const std::string& model = offline ? config.offline_translation_model : config.online_translation_model;
  // The local server is started when needed; the online services need their key.
  if (offline) {
    if (auto ready = ollama_server.ensure_ollama_server(); !ready) return failure(ready.error());
  }
  auto chat = services::open_chat_model(access, keys, config.translation_mode, model);
  if (!chat) return failure(chat.error());
  core::AppResult<std::string> translated = (*chat)->translate(text, source, target, prompts);
  // The local models' replies are cleaned and checked by the Ollama client itself.
  if (!offline && translated && translated->empty()) translated = std::unexpected(empty_translation(model));
  if (!translated) return failure(translated.error());
  return TranslationOutcome{std::move(*translated), config.output_language};
}

std::expected<TranslationOutcome, std::string> TranslationStep::translate_text(std::string_view text,
                                                                               const PipelineConfig& config,
                                                                               std::string_view transcription_language,
                                                                               std::string_view translation_prompts,
                                                                               const services::ApiKeys& keys) {
  return coordinator::translate_text(access_, *ollama_server_, text, config, transcription_language,
                                     translation_prompts, keys);
}

}  // namespace tamberly::coordinator
