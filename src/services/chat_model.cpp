/*
 * Chooses a chat service from the mode and the model name, and wraps that service behind
 * IChatModel. The OpenAI and Gemini models hold only their config, key and model name, and pass
 * each call to the matching external function. The Ollama model builds its own formatting chat
 * request, logs previews, and strips reasoning blocks from the reply; its translation goes to
 * ollama_translate. open_chat_model picks the class through chat_provider_for. For the online
 * services it takes the key from ApiKeys and fails with the key's own error when that key was not
 * read.
 */
#include "services/chat_model.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "external/ollama_translation.h"
#include "external/prompt_util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tamberly::services {
namespace {

using core::AppError;
using core::AppResult;

constexpr std::string_view kOllamaLogTarget = "tamberly::external::ollama_client";
// Previews keep the logs short: at most 500 characters of the system prompt and 200 of the raw
// reply, as take_chars counts them.
constexpr std::size_t kSystemPromptPreviewChars = 500;
constexpr std::size_t kReplyPreviewChars = 200;

// Writes each line feed as a backslash and an n, so a multi-line text stays on one log line;
// "a\nb" grows from 3 bytes to 4. Carriage returns and all other bytes pass unchanged.
std::string with_escaped_line_feeds(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

class OpenAiChatModel final : public IChatModel {
 public:
  // The key is moved in, and the model name is copied out of the view, so the caller's string need
  // not outlive the object.
  OpenAiChatModel(external::OpenAiConfig config, std::string key, std::string_view model)
      : config_(std::move(config)), key_(std::move(key)), model_(model) {}

  AppResult<std::string> format(std::string_view input, const std::vector<std::string>& rules) override {
    return external::openai_format(config_, key_, model_, input, rules);
  }
  AppResult<std::string> translate(std::string_view input, std::string_view source, std::string_view target,
                                   const std::vector<std::string>& extra_rules) override {
    return external::openai_translate(config_, key_, model_, input, source, target, extra_rules);
  }

 private:
  external::OpenAiConfig config_;
  std::string key_;
  std::string model_;
};

class GeminiChatModel final : public IChatModel {
 public:
  GeminiChatModel(external::GeminiConfig config, std::string key, std::string_view model)
      : config_(std::move(config)), key_(std::move(key)), model_(model) {}

  AppResult<std::string> format(std::string_view input, const std::vector<std::string>& rules) override {
    return external::gemini_format(config_, key_, model_, input, rules);
  }
  AppResult<std::string> translate(std::string_view input, std::string_view source, std::string_view target,
                                   const std::vector<std::string>& extra_rules) override {
    return external::gemini_translate(config_, key_, model_, input, source, target, extra_rules);
  }

 private:
  external::GeminiConfig config_;
  std::string key_;
  std::string model_;
};

class OllamaChatModel final : public IChatModel {
 public:
  OllamaChatModel(external::OllamaClientConfig config, std::string_view model)
      : config_(std::move(config)), model_(model) {}

  // One chat with the formatter's system prompt (English for the models that follow it better) and
  // the wrapped input; the reply without its reasoning blocks. A reply that is empty once cleaned
  // is an error.
  AppResult<std::string> format(std::string_view input, const std::vector<std::string>& rules) override {
    const auto log = core::logger(kOllamaLogTarget);
    // True selects the English system prompt; the log calls that variant "concise".
    const bool english_prompt = external::select_format_prompt_language(model_);
    const std::string system_prompt = english_prompt ? external::build_format_system_prompt_en(rules)
                                                     : external::build_format_system_prompt_ja(rules);
    const nlohmann::json messages =
        nlohmann::json::array({external::ollama_message("system", system_prompt),
                               external::ollama_message("user", external::wrap_input(input))});
    const nlohmann::json body =
        external::build_ollama_chat_body(model_, messages, external::ollama_options_for_model(model_));

    log->info("Ollama 整形呼出: model={}, rules={}, input_len={}, variant={}", model_, rules.size(), input.size(),
              english_prompt ? "concise" : "default");
    log->debug("system_prompt 先頭: {}",
               core::take_chars(with_escaped_line_feeds(system_prompt), kSystemPromptPreviewChars));

    AppResult<std::string> reply = external::ollama_chat(config_, body);
    // A failed chat returns its error unchanged, with no cleanup or logging of a reply.
    if (!reply) return reply;
    const std::string& raw = *reply;
    log->debug("Ollama raw 応答 (len={}): {}", raw.size(),
               with_escaped_line_feeds(core::take_chars(raw, kReplyPreviewChars)));
    std::string cleaned = external::strip_thinking_tags(raw);
    // An empty result becomes a Translation error that reports the raw length. This covers both a
    // reply that was empty to begin with and one that held only reasoning blocks.
    if (cleaned.empty()) {
      return std::unexpected(AppError::Translation(
          fmt::format("Ollama returned empty response after tag cleanup (raw_len={}, model={})", raw.size(), model_)));
    }
    log->info("Ollama 整形応答: raw={}, cleaned={}", raw.size(), cleaned.size());
    return cleaned;
  }

  AppResult<std::string> translate(std::string_view input, std::string_view source, std::string_view target,
                                   const std::vector<std::string>& extra_rules) override {
    return external::ollama_translate(config_, input, source, target, model_, extra_rules);
  }

 private:
  external::OllamaClientConfig config_;
  std::string model_;
};

}  // namespace

ChatProvider chat_provider_for(std::string_view mode, std::string_view model) {
  // Any mode other than "offline" counts as online, an empty one included.
  if (mode == "offline") return ChatProvider::Ollama;
  // The prefix test is case sensitive, so a model named "Gemini-pro" goes to OpenAI.
  return model.starts_with("gemini-") ? ChatProvider::Gemini : ChatProvider::OpenAi;
}

std::string_view chat_provider_name(ChatProvider provider) {
  switch (provider) {
    case ChatProvider::OpenAi: return "OpenAI";
    case ChatProvider::Gemini: return "Gemini";
    case ChatProvider::Ollama: return "Ollama";
  }
  // Reached only for a value outside the three enumerators, which falls back to the OpenAI name.
  return "OpenAI";
}

AppResult<std::unique_ptr<IChatModel>> open_chat_model(const LanguageModelAccess& access, const ApiKeys& keys,
                                                       std::string_view mode, std::string_view model) {
  switch (chat_provider_for(mode, model)) {
    // No key is read for Ollama, so a key that failed to load never stops an offline model.
    case ChatProvider::Ollama: return std::make_unique<OllamaChatModel>(access.ollama, model);
    case ChatProvider::Gemini:
      if (!keys.gemini) return std::unexpected(keys.gemini.error());
      return std::make_unique<GeminiChatModel>(access.gemini, *keys.gemini, model);
    case ChatProvider::OpenAi: break;
  }
  // OpenAI breaks out of the switch to this point; its key is checked the same way as Gemini's.
  if (!keys.openai) return std::unexpected(keys.openai.error());
  return std::make_unique<OpenAiChatModel>(access.openai, *keys.openai, model);
}

}  // namespace tamberly::services
