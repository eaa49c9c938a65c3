/*
 * Builds generate-content requests for the Gemini API, sends them through HttpClient and turns the
 * JSON answer into text. gemini_format and gemini_translate each build a system prompt and a
 * wrapped user message, then call gemini_generate_content. That function posts the JSON body, maps
 * transport failures and non-2xx statuses to errors, and hands the body to
 * read_generate_content_response. The parser walks candidates, content and parts with
 * optional_member, so a missing or null member gives an empty optional, while a member of the
 * wrong type fails the whole parse. gemini_validate_key sends a bare GET to the model list under
 * the separate validation limit.
 */
#include "external/gemini_client.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "external/http_client.h"
#include "external/openai_client.h"
#include "external/prompt_util.h"

namespace tamberly::external {
namespace {

using core::AppError;
using core::AppResult;
using nlohmann::json;

// Names the logger for every log line of this file; client_log asks core::logger for it on each
// call instead of keeping a copy.
constexpr std::string_view kLogTarget = "tamberly::external::gemini_client";
// Low temperature shared by format and translate; gemini_generate_content sends it as the float's
// exact double value.
constexpr float kChatTemperature = 0.3F;

std::shared_ptr<spdlog::logger> client_log() {
  return core::logger(kLogTarget);
}

// The key travels in a header of its own, which libcurl (unlike "Authorization") would also send to
// whatever host a redirect names: requests with it follow no redirect (the API answers without).
HttpClient make_client(const GeminiConfig& config) {
  // A fresh client for each call: only the pool in config.connections carries connections across
  // calls, and the generate and validation limits are set on each request, not here.
  return HttpClient(HttpClientConfig{.base_url = config.base_url,
                                     .connect_timeout_ms = config.connect_timeout_ms,
                                     .max_redirects = 0,
                                     .connections = config.connections});
}

// Every request carries both headers; gemini_generate_content appends Content-Type after them, and
// gemini_validate_key sends nothing else.
std::vector<HttpHeader> key_headers(std::string_view api_key) {
  return {{"x-goog-api-key", std::string(api_key)}, {"User-Agent", std::string(USER_AGENT)}};
}

// A member that is missing or null counts as absent; any other type than the expected one is an
// unreadable answer.
const json* optional_member(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string type_error(std::string_view member, std::string_view expected) {
  return fmt::format("invalid type for `{}`: expected {}", member, expected);
}

// An absent or null parts member gives an empty optional, which differs from [], an empty vector.
// Each element must be an object; a part without text is still kept with its text absent, so the
// first part stays first even when it has no text.
std::expected<std::optional<std::vector<Part>>, std::string> read_parts(const json& content) {
  const json* parts = optional_member(content, "parts");
  if (parts == nullptr) return std::optional<std::vector<Part>>();
  if (!parts->is_array()) return std::unexpected(type_error("parts", "a sequence"));
  std::vector<Part> read;
  for (const auto& part : *parts) {
    if (!part.is_object()) return std::unexpected(type_error("part", "an object"));
    Part parsed;
    if (const json* text = optional_member(part, "text")) {
      if (!text->is_string()) return std::unexpected(type_error("text", "a string"));
      parsed.text = text->get<std::string>();
    }
    read.push_back(std::move(parsed));
  }
  return read;
}

}  // namespace

// Checks only the scheme and the three limits; connections may be null, and
// HttpClientConfig::validate runs again on every request sent.
std::optional<std::string> GeminiConfig::validate() const {
  if (!base_url.starts_with("http://") && !base_url.starts_with("https://")) {
    return "base_url must start with http:// or https://";
  }
  if (connect_timeout_ms.count() <= 0 || generate_timeout_ms.count() <= 0 || validation_timeout_ms.count() <= 0) {
    return "every time limit must be positive";
  }
  return std::nullopt;
}

// Fails on malformed JSON, a non-object top level, or a listed member of the wrong type. A body
// without candidates parses as a response whose candidates are absent, which
// gemini_generate_content then reports as missing text. Example: {"candidates":[{}]} gives one
// candidate with no content.
std::expected<GenerateContentResponse, std::string> read_generate_content_response(std::string_view body) {
  json parsed;
  try {
    // Text from outside is made valid once, here: it goes on to the history, notifications and logs.
    parsed = json::parse(core::to_valid_utf8(body));
  } catch (const json::exception& error) {
    return std::unexpected(core::to_valid_utf8(error.what()));  // it quotes the bytes it stopped at
  }
  if (!parsed.is_object()) return std::unexpected("invalid type: expected an object");
  GenerateContentResponse response;
  const json* candidates = optional_member(parsed, "candidates");
  if (candidates == nullptr) return response;
  if (!candidates->is_array()) return std::unexpected(type_error("candidates", "a sequence"));
  // Set even for an empty array, so [] reads as present but empty, unlike an absent member.
  response.candidates.emplace();
  for (const auto& candidate : *candidates) {
    if (!candidate.is_object()) return std::unexpected(type_error("candidate", "an object"));
    Candidate parsed_candidate;
    if (const json* content = optional_member(candidate, "content")) {
      if (!content->is_object()) return std::unexpected(type_error("content", "an object"));
      auto parts = read_parts(*content);
      if (!parts) return std::unexpected(parts.error());
      parsed_candidate.content = ContentPart{std::move(*parts)};
    }
    response.candidates->push_back(std::move(parsed_candidate));
  }
  return response;
}

AppResult<std::string> gemini_generate_content(const GeminiConfig& config, std::string_view api_key,
                                               std::string_view model, std::string_view system_instruction,
                                               std::string_view user_text, float temperature, std::stop_token stop) {
  // The float's own value goes out (0.3F as 0.30000001192092896); NaN and infinity have no JSON form.
  const json temperature_value = std::isfinite(temperature) ? json(static_cast<double>(temperature)) : json(nullptr);
  // One system instruction with one text part, one user turn with one text part, and the
  // temperature in generationConfig.
  const json body = {
      {"system_instruction", {{"parts", json::array({{{"text", system_instruction}}})}}},
      {"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", user_text}}})}}})},
      {"generationConfig", {{"temperature", temperature_value}}},
  };
  // The model name is escaped as one segment, so '/' or ':' in it cannot change the path; for
  // example a/b becomes a%2Fb.
  HttpRequest request{.method = HttpMethod::Post,
                      .path = "/models/" + percent_encode_path_segment(model) + ":generateContent"};
  request.headers = key_headers(api_key);
  request.headers.push_back({"Content-Type", "application/json"});
  // Invalid UTF-8 in the prompt or input is replaced instead of making dump throw.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.total_timeout_ms = config.generate_timeout_ms;
  request.stop = std::move(stop);

  // Blocks until the answer arrives, the generate limit runs out or the stop token is triggered.
  const auto response = make_client(config).send(request);
  if (!response) {
    const HttpError& error = response.error();
    // Errors that is_network accepts keep the network kind, so gemini_translate can tell them
    // apart; every other send failure becomes an API error.
    if (error.is_network()) return std::unexpected(AppError::Network("ネットワーク接続エラー: " + error.message));
    return std::unexpected(AppError::Api("Gemini APIリクエスト送信エラー: " + error.message));
  }
  if (!response->is_success()) {
    // The error body is made valid UTF-8 and passed through sanitize_error_body with the key
    // prefix before it enters the message; a 404 reads "HTTP 404 Not Found".
    return std::unexpected(
        AppError::Api(fmt::format("Gemini API エラー (HTTP {}): {}", status_text(response->status),
                                  sanitize_error_body(core::to_valid_utf8(response->body), GEMINI_KEY_PREFIX))));
  }
  const auto parsed = read_generate_content_response(response->body);
  if (!parsed) return std::unexpected(AppError::Api("レスポンスのパースに失敗: " + parsed.error()));

  // Only the first part of the first candidate is the answer.
  const std::string* text = nullptr;
  // Any level may be absent or empty; a gap anywhere leaves text null and leads to the
  // missing-text error below, and later candidates or parts are never looked at.
  if (parsed->candidates && !parsed->candidates->empty()) {
    const Candidate& first = parsed->candidates->front();
    if (first.content && first.content->parts && !first.content->parts->empty()) {
      const Part& part = first.content->parts->front();
      if (part.text) text = &*part.text;
    }
  }
  if (text == nullptr) return std::unexpected(AppError::Api("Gemini APIのレスポンスにテキストが含まれていません"));
  // Trimming may leave an empty string, which is still returned as success.
  return std::string(core::trim_unicode_whitespace(*text));
}

AppResult<std::string> gemini_format(const GeminiConfig& config, std::string_view api_key, std::string_view model,
                                     std::string_view input, const std::vector<std::string>& rules,
                                     std::stop_token stop) {
  // No request is made in these cases: the input comes back as given, untrimmed.
  if (rules.empty() || core::trim_unicode_whitespace(input).empty()) return std::string(input);
  const std::string system_prompt = build_format_system_prompt_ja(rules);
  const std::string user_message = wrap_input(input);
  client_log()->info("Geminiフォーマット API を呼び出します (model={}, ルール数={})", model, rules.size());
  // Errors pass through with their original kind, unlike in gemini_translate.
  auto reply =
      gemini_generate_content(config, api_key, model, system_prompt, user_message, kChatTemperature, std::move(stop));
  if (!reply) return reply;
  // Logs character counts, not byte counts, of input and reply.
  client_log()->info("Geminiフォーマット完了: {} 文字 → {} 文字", core::char_count(input), core::char_count(*reply));
  return reply;
}

AppResult<std::string> gemini_translate(const GeminiConfig& config, std::string_view api_key, std::string_view model,
                                        std::string_view input, std::string_view source_language,
                                        std::string_view target_language, const std::vector<std::string>& extra_rules,
                                        std::stop_token stop) {
  // There is no early return here, unlike in gemini_format: empty input is still sent.
  const std::string system_prompt = build_translation_system_prompt(source_language, target_language, extra_rules);
  const std::string user_message = wrap_input(input);
  client_log()->info("Gemini API を呼び出します (model={}, {} → {})", model, source_language, target_language);
  auto reply =
      gemini_generate_content(config, api_key, model, system_prompt, user_message, kChatTemperature, std::move(stop));
  if (!reply) {
    // Network errors keep their kind; API and parse failures are wrapped as translation errors
    // that carry the original message.
    if (reply.error().kind() == AppError::Kind::Network) return reply;
    return std::unexpected(AppError::Translation("Gemini翻訳エラー: " + reply.error().message()));
  }
  client_log()->info("Gemini翻訳完了: {} 文字 → {} 文字", core::char_count(input), core::char_count(*reply));
  return reply;
}

AppResult<bool> gemini_validate_key(const GeminiConfig& config, std::string_view api_key) {
  // Lists the models only to test the key; the answer body is not read.
  HttpRequest request{.method = HttpMethod::Get, .path = "/models"};
  request.headers = key_headers(api_key);
  request.total_timeout_ms = config.validation_timeout_ms;
  const auto response = make_client(config).send(request);
  // Every send failure, including an invalid request, is reported as a network error here.
  if (!response) return std::unexpected(AppError::Network("ネットワーク接続エラー: " + response.error().message));
  // A rejected key, like any other non-2xx status, gives false rather than an error.
  return response->is_success();
}

}  // namespace tamberly::external
