// One chat model, whoever serves it: the OpenAI API, the Gemini API or a model of the local Ollama
// server. Formatting and translation ask it for their rewrite; which service answers is decided here
// alone, from the mode and the model name.
//
//   auto chat = services::open_chat_model(access, keys, "online", "gemini-2.5-flash");
//   if (!chat) return chat.error();            // the service's key could not be read
//   auto text = (*chat)->translate(input, "Japanese", "English", rules);
//
// Calls block their thread (run them on the task pool); a model keeps nothing between calls.
#pragma once

#include "core/app_error.h"
#include "services/language_model_access.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::services {

enum class ChatProvider { OpenAi, Gemini, Ollama };

// "offline" is the local Ollama server; online, "gemini-" models are Gemini's and every other is
// OpenAI's.
ChatProvider chat_provider_for(std::string_view mode, std::string_view model);

// "OpenAI", "Gemini", "Ollama", as the logs name them.
std::string_view chat_provider_name(ChatProvider provider);

class IChatModel {
 public:
  virtual ~IChatModel() = default;

  // Rewrites `input` by the rule lines. No rules, or an input that is only white space, answers the
  // input unchanged without a request (the online services).
  virtual core::AppResult<std::string> format(std::string_view input, const std::vector<std::string>& rules) = 0;

  // Translates `input` between the two languages (English names, possibly empty); `extra_rules` are
  // the user's translation rules.
  virtual core::AppResult<std::string> translate(std::string_view input, std::string_view source_language,
                                                 std::string_view target_language,
                                                 const std::vector<std::string>& extra_rules) = 0;
};

// The model `model` in `mode`; an online one with its service's key from `keys`, so a key that
// could not be read fails here with the error its read gave.
core::AppResult<std::unique_ptr<IChatModel>> open_chat_model(const LanguageModelAccess& access, const ApiKeys& keys,
                                                             std::string_view mode, std::string_view model);

}  // namespace tamberly::services
