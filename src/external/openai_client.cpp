/*
 * Implements the OpenAI calls: transcription through a multipart upload, formatting and
 * translation through one chat-completion request, key validation by listing models, and a
 * preconnect. Each call builds a fresh HttpClient with make_client and sends one request bounded
 * by a configured time limit. The result is then checked in a fixed order: a send failure goes
 * through transport_error, a non-2xx status gives an error carrying the cleaned body, and an
 * unparsable body gives a parse error. Only then is the text used. Formatting and translation
 * share chat_completion, where a ChatPurpose picks the AppError variant. Transcription and chat
 * answers are capped at kMaxAnswerBytes and made valid UTF-8 before parsing.
 */
#include "external/openai_client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "external/prompt_util.h"

namespace tamberly::external {
namespace {

using core::AppError;
using core::AppResult;
using nlohmann::json;

constexpr std::string_view kLogTarget = "tamberly::external::openai_client";
// The longest part of an error body that may be quoted in a message; sanitize_error_body cuts to
// it at a character boundary.
constexpr std::size_t kMaxErrorBodyBytes = 200;
// Sent with every chat completion, for formatting and translation alike.
constexpr double kChatTemperature = 0.3;
// A transcript or a chat reply is text of a dictation: a few MiB is far beyond any real answer, and
// anything larger would be stored in the history and pasted whole.
constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

std::shared_ptr<spdlog::logger> client_log() {
  return core::logger(kLogTarget);
}

// A new client for every call; only `config.connections`, when set, carries open connections from
// one call to the next.
HttpClient make_client(const OpenAiConfig& config) {
  return HttpClient(HttpClientConfig{
      .base_url = config.base_url, .connect_timeout_ms = config.connect_timeout_ms, .connections = config.connections});
}

// Every authenticated request carries the key as a bearer token, used exactly as given, together
// with the program's user agent.
std::vector<HttpHeader> auth_headers(std::string_view api_key) {
  return {{"Authorization", "Bearer " + std::string(api_key)}, {"User-Agent", std::string(USER_AGENT)}};
}

// A request that got no (whole) answer: the HTTP layer's own failures are network failures; a
// cancelled or refused request and an answer over the size limit are the operation's own.
AppError transport_error(const HttpError& error, AppError (*other)(std::string), std::string_view other_prefix) {
  // The network test comes first, so a network failure stays a Network error whatever `other` is.
  // With the 4 MiB cap, the too-large text ends in "(上限 4 MiB)", because 4 * 1024 * 1024 / (1024 *
  // 1024) = 4.
  if (error.is_network()) return AppError::Network("ネットワーク接続エラー: " + error.message);
  if (error.kind == HttpErrorKind::BodyTooLarge)
    return other(fmt::format("{} (上限 {} MiB)", ANSWER_TOO_LARGE_TEXT, kMaxAnswerBytes / (1024 * 1024)));
  return other(std::string(other_prefix) + error.message);
}

// The body of an error answer as it may appear in a message.
std::string error_body(const HttpResponse& response) {
  // Made valid UTF-8 first, so the character-boundary cut and the code-point scan of the masking
  // work on whole characters.
  return sanitize_error_body(core::to_valid_utf8(response.body), OPENAI_KEY_PREFIX);
}

// Lets the log show whether a prompt or instructions were given without showing their text: "none"
// for absent, "empty" for an empty string, "set" otherwise.
const char* presence_word(const std::optional<std::string>& value) {
  if (!value) return "none";
  return value->empty() ? "empty" : "set";
}

std::expected<WhisperResponse, std::string> parse_whisper_response(const std::string& body) {
  // A member given twice is refused rather than silently taking one of the two.
  int text_members = 0;
  json parsed;
  try {
    // Text from outside is made valid once, here: it goes on to the history, notifications and logs.
    parsed = json::parse(core::to_valid_utf8(body), [&](int depth, json::parse_event_t event, json& value) {
      // Depth 1 is the top-level object, so a `text` key inside a nested object is not counted.
      // Returning true keeps every value in the parsed result.
      if (event == json::parse_event_t::key && depth == 1 && value == "text") ++text_members;
      return true;
    });
  } catch (const json::exception& error) {
    return std::unexpected(core::to_valid_utf8(error.what()));  // it quotes the bytes it stopped at
  }
  // The checks run in order: object, duplicate, presence, type. For example, {"text":1} passes the
  // first three and fails only at the type check.
  if (!parsed.is_object()) return std::unexpected("invalid type: expected an object");
  if (text_members > 1) return std::unexpected("duplicate field `text`");
  const auto text = parsed.find("text");
  if (text == parsed.end()) return std::unexpected("missing field `text`");
  if (!text->is_string()) return std::unexpected("invalid type for `text`: expected a string");
  return WhisperResponse{text->get<std::string>()};
}

// Which operation a chat completion serves: it decides the error variant and the send-failure text.
enum class ChatPurpose { Format, Translate };

// Format failures become Api errors and translation failures become Translation errors; the
// message text is the same either way.
AppError chat_error(ChatPurpose purpose, std::string text) {
  return purpose == ChatPurpose::Format ? AppError::Api(std::move(text)) : AppError::Translation(std::move(text));
}

// Sends one system message and one user message, and answers the content of the first choice with
// Unicode white space trimmed.
AppResult<std::string> chat_completion(const OpenAiConfig& config, std::string_view api_key, std::string_view model,
                                       const std::string& system_prompt, const std::string& user_message,
                                       ChatPurpose purpose, std::stop_token stop) {
  const json body = {
      {"model", model},
      {"messages",
       json::array({{{"role", "system"}, {"content", system_prompt}}, {{"role", "user"}, {"content", user_message}}})},
      {"temperature", kChatTemperature},
  };
  HttpRequest request{.method = HttpMethod::Post, .path = "/v1/chat/completions"};
  request.headers = auth_headers(api_key);
  request.headers.push_back({"Content-Type", "application/json"});
  // Broken UTF-8 in a transcript becomes U+FFFD instead of an exception that would end the dictation.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // A request ended through `stop` comes back as a send failure, reported with the purpose's
  // send-error prefix.
  request.total_timeout_ms = config.chat_timeout_ms;
  request.max_body_bytes = kMaxAnswerBytes;
  request.stop = std::move(stop);

  const auto response = make_client(config).send(request);
  if (!response) {
    // The prefix names the operation, and the variant follows the same purpose as chat_error.
    if (purpose == ChatPurpose::Format) {
      return std::unexpected(transport_error(response.error(), &AppError::Api, "フォーマットリクエスト送信エラー: "));
    }
    return std::unexpected(transport_error(response.error(), &AppError::Translation, "翻訳リクエスト送信エラー: "));
  }
  if (!response->is_success()) {
    return std::unexpected(chat_error(
        purpose, fmt::format("Chat API エラー (HTTP {}): {}", status_text(response->status), error_body(*response))));
  }
  // A malformed choice anywhere in the list makes this fail, even when the first choice is well
  // formed.
  const auto chat = read_chat_response(*response);
  if (!chat) return std::unexpected(chat_error(purpose, "レスポンスのパースに失敗: " + chat.error()));
  // No choice, or a choice without content, is an empty answer rather than an error.
  std::string_view reply;
  // Only the first choice is read. For example, choices [{"message":{"content":null}}] gives an
  // empty string, not an error.
  if (!chat->choices.empty() && chat->choices.front().message.content) reply = *chat->choices.front().message.content;
  return std::string(core::trim_unicode_whitespace(reply));
}

}  // namespace

// Checks only the URL scheme and that all four time limits are above zero; the first failing check
// gives the text.
std::optional<std::string> OpenAiConfig::validate() const {
  if (!base_url.starts_with("http://") && !base_url.starts_with("https://")) {
    return "base_url must start with http:// or https://";
  }
  if (connect_timeout_ms.count() <= 0 || transcription_timeout_ms.count() <= 0 || chat_timeout_ms.count() <= 0 ||
      validation_timeout_ms.count() <= 0) {
    return "every time limit must be positive";
  }
  return std::nullopt;
}

AppResult<std::string> openai_transcribe(const OpenAiConfig& config, std::string_view api_key, std::string wav_bytes,
                                         std::string_view model, std::string_view language,
                                         const std::optional<std::string>& prompt,
                                         const std::optional<std::string>& instructions, std::stop_token stop) {
  HttpRequest request{.method = HttpMethod::Post, .path = "/v1/audio/transcriptions"};
  request.headers = auth_headers(api_key);
  // The WAV bytes are moved into the request, so the parameter's buffer is consumed here.
  request.multipart.push_back({"file", std::move(wav_bytes), "audio.wav", "audio/wav"});
  request.multipart.push_back({"model", std::string(model)});
  // Any value other than AUTO_DETECT_LANGUAGE is sent, an empty one included.
  if (language != AUTO_DETECT_LANGUAGE) request.multipart.push_back({"language", std::string(language)});
  // Asks for a JSON answer, which is the form parse_whisper_response expects: an object with a
  // string `text`.
  request.multipart.push_back({"response_format", "json"});
  if (prompt && !prompt->empty()) request.multipart.push_back({"prompt", *prompt});
  if (instructions && !instructions->empty()) request.multipart.push_back({"instructions", *instructions});
  request.total_timeout_ms = config.transcription_timeout_ms;
  request.max_body_bytes = kMaxAnswerBytes;
  request.stop = std::move(stop);

  client_log()->info("Whisper API を呼び出します (model={}, language={}, prompt={}, instructions={})", model, language,
                     presence_word(prompt), presence_word(instructions));

  const auto response = make_client(config).send(request);
  // Every failure of this call is an Api error, including cancellation and an answer over the size
  // limit.
  if (!response) return std::unexpected(transport_error(response.error(), &AppError::Api, "APIリクエスト送信エラー: "));
  if (!response->is_success()) {
    return std::unexpected(AppError::Api(
        fmt::format("Whisper API エラー (HTTP {}): {}", status_text(response->status), error_body(*response))));
  }
  auto parsed = parse_whisper_response(response->body);
  if (!parsed) return std::unexpected(AppError::Api("レスポンスのパースに失敗: " + parsed.error()));
  // char_count counts characters, not bytes, so a Japanese transcript's count matches what the
  // user sees.
  client_log()->info("文字起こし完了: {} 文字", core::char_count(parsed->text));
  return std::move(parsed->text);
}

void openai_preconnect(const OpenAiConfig& config) {
  const auto opened = make_client(config).preconnect(config.connect_timeout_ms);
  if (!opened) {
    // The failure is not returned to the caller, and there is no retry.
    client_log()->debug("OpenAI APIへの事前接続に失敗しました: {}", opened.error().message);
    return;
  }
  client_log()->debug("OpenAI APIへの接続を準備しました");
}

AppResult<std::string> openai_format(const OpenAiConfig& config, std::string_view api_key, std::string_view model,
                                     std::string_view input, const std::vector<std::string>& rules,
                                     std::stop_token stop) {
  // The untouched input is answered, not a trimmed copy; for example, an input of two spaces comes
  // back as two spaces.
  if (rules.empty() || core::trim_unicode_whitespace(input).empty()) return std::string(input);
  const std::string system_prompt = build_format_system_prompt_ja(rules);
  // The system prompt tells the model the text comes between the markers, so the user message must
  // be wrapped the same way.
  const std::string user_message = wrap_input(input);
  client_log()->info("フォーマットAPI を呼び出します (model={}, ルール数={})", model, rules.size());
  auto reply =
      chat_completion(config, api_key, model, system_prompt, user_message, ChatPurpose::Format, std::move(stop));
  // Errors pass through unchanged, and the completion is logged only on success.
  if (!reply) return reply;
  client_log()->info("フォーマット完了: {} 文字 → {} 文字", core::char_count(input), core::char_count(*reply));
  return reply;
}

AppResult<std::string> openai_translate(const OpenAiConfig& config, std::string_view api_key, std::string_view model,
                                        std::string_view input, std::string_view source_language,
                                        std::string_view target_language, const std::vector<std::string>& extra_rules,
                                        std::stop_token stop) {
  // Unlike formatting, there is no short cut for empty input: every call sends a request.
  const std::string system_prompt = build_translation_system_prompt(source_language, target_language, extra_rules);
  const std::string user_message = wrap_input(input);
  client_log()->info("Chat API を呼び出します (model={}, {} → {})", model, source_language, target_language);
  auto reply =
      chat_completion(config, api_key, model, system_prompt, user_message, ChatPurpose::Translate, std::move(stop));
  if (!reply) return reply;
  client_log()->info("翻訳完了: {} 文字 → {} 文字", core::char_count(input), core::char_count(*reply));
  return reply;
}

// Only a failure to get an answer is an error. A 401 or any other non-2xx status gives false, and
// no size limit or stop token is set.
AppResult<bool> openai_validate_key(const OpenAiConfig& config, std::string_view api_key) {
  HttpRequest request{.method = HttpMethod::Get, .path = "/v1/models"};
  request.headers = auth_headers(api_key);
  request.total_timeout_ms = config.validation_timeout_ms;
  const auto response = make_client(config).send(request);
  if (!response) return std::unexpected(transport_error(response.error(), &AppError::Api, "API検証リクエストに失敗: "));
  return response->is_success();
}

std::expected<ChatResponse, std::string> read_chat_response(const HttpResponse& response) {
  json parsed;
  try {
    parsed = json::parse(core::to_valid_utf8(response.body));
  } catch (const json::exception& error) {
    return std::unexpected(core::to_valid_utf8(error.what()));  // it quotes the bytes it stopped at
  }
  if (!parsed.is_object()) return std::unexpected("invalid type: expected an object");
  const auto choices = parsed.find("choices");
  if (choices == parsed.end()) return std::unexpected("missing field `choices`");
  if (!choices->is_array()) return std::unexpected("invalid type for `choices`: expected a sequence");
  ChatResponse chat;
  // Every choice is checked; one bad choice refuses the whole answer.
  for (const auto& choice : *choices) {
    if (!choice.is_object()) return std::unexpected("invalid type for a choice: expected an object");
    const auto message = choice.find("message");
    if (message == choice.end()) return std::unexpected("missing field `message`");
    if (!message->is_object()) return std::unexpected("invalid type for `message`: expected an object");
    ChatChoice parsed_choice;
    const auto content = message->find("content");
    // An absent or null content leaves the choice without content, which chat_completion reads as
    // an empty reply. Any other non-string value fails the parse.
    if (content != message->end() && !content->is_null()) {
      if (!content->is_string()) return std::unexpected("invalid type for `content`: expected a string");
      parsed_choice.message.content = content->get<std::string>();
    }
    chat.choices.push_back(std::move(parsed_choice));
  }
  return chat;
}

std::string sanitize_error_body(std::string_view body, std::string_view key_prefix) {
  const bool truncated = body.size() > kMaxErrorBodyBytes;
  // Cut before masking, so the scan never reads past the 200-byte limit.
  const std::string_view kept = truncated ? core::truncate_at_char_boundary(body, kMaxErrorBodyBytes) : body;

  std::string cleaned;
  cleaned.reserve(kept.size() + 16);
  std::size_t position = 0;
  // An empty prefix means no masking at all; the loop needs a non-empty prefix to move forward.
  while (!key_prefix.empty()) {
    const std::size_t found = kept.find(key_prefix, position);
    if (found == std::string_view::npos) break;
    // For example, {"key":"sk-abc123","x":1}: "sk-" is found at 8, {"key":" is copied, sk-**** is
    // appended, and the scan stops at the quote after 3. The rest is then copied, giving
    // {"key":"sk-****","x":1}.
    cleaned.append(kept.substr(position, found - position));
    cleaned.append(key_prefix);
    cleaned.append("****");
    // The key runs up to white space, a quote or a comma (how keys end inside JSON and prose).
    std::size_t end = found + key_prefix.size();
    while (end < kept.size()) {
      const core::CodePoint cp = core::decode_code_point(kept, end);
      if (core::is_unicode_whitespace(cp.value) || cp.value == '"' || cp.value == '\'' || cp.value == ',') break;
      end += cp.length;
    }
    position = end;
  }
  cleaned.append(kept.substr(position));
  // Appended after masking, so a key cut off at the limit cannot swallow the marker.
  if (truncated) cleaned.append("...(truncated)");
  return cleaned;
}

}  // namespace tamberly::external
