/*
 * Talks to a local Ollama server through HttpClient, building a new client on each call so nothing
 * carries over between calls. The health, version and model-list calls are one bounded GET each.
 * send_get checks the configuration first and turns a bad one into an InvalidRequest error without
 * sending anything. ollama_chat posts a prepared JSON body, retries transport failures and 5xx
 * answers with an exponential back-off that the stop token can cut short, then extracts the
 * message content. strip_thinking_tags runs a fixed pipeline over a reply: reasoning blocks,
 * channel blocks, a code fence around the whole text, then up to three label prefixes.
 */
#include "external/ollama_client.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "external/http_client.h"

namespace tamberly::external {
namespace {

using core::AppError;
using core::AppResult;
using nlohmann::json;

constexpr std::string_view kLogTarget = "tamberly::external::ollama_client";

std::shared_ptr<spdlog::logger> client_log() {
  return core::logger(kLogTarget);
}

// A request whose one limit covers the whole exchange, connection included.
HttpRequest bounded_request(HttpMethod method, std::string path, std::chrono::milliseconds limit) {
  HttpRequest request{.method = method, .path = std::move(path)};
  // Giving the connect limit the same value as the total keeps the client's 10-second connect
  // default out of the picture, so `limit` alone bounds the exchange, whether it is 3 s or 120 s.
  request.connect_timeout_ms = limit;
  request.total_timeout_ms = limit;
  return request;
}

std::expected<HttpResponse, HttpError> send_get(const OllamaClientConfig& config, std::string path,
                                                std::chrono::milliseconds limit) {
  // The check runs before any client is built, so a malformed base URL or a non-positive limit
  // comes back as an InvalidRequest error carrying the validation text, and no request is sent.
  if (auto problem = config.validate()) return std::unexpected(HttpError{HttpErrorKind::InvalidRequest, *problem});
  return HttpClient(HttpClientConfig{.base_url = config.base_url})
      .send(bounded_request(HttpMethod::Get, std::move(path), limit));
}

// The chat answer's message content; a missing or null message or content is none.
std::expected<std::optional<std::string>, std::string> read_chat_content(const std::string& body) {
  json parsed;
  try {
    // Text from outside is made valid once, here: it goes on to the history, notifications and logs.
    parsed = json::parse(core::to_valid_utf8(body));
  } catch (const json::exception& error) {
    return std::unexpected(core::to_valid_utf8(error.what()));  // it quotes the bytes it stopped at
  }
  if (!parsed.is_object()) return std::unexpected("invalid type: expected an object");
  const auto message = parsed.find("message");
  // A missing or null `message` or `content` is a successful empty answer, while one of the wrong
  // type is a parse error: {"message": null} gives none, and {"message": "x"} gives an error.
  if (message == parsed.end() || message->is_null()) return std::optional<std::string>();
  if (!message->is_object()) return std::unexpected("invalid type for `message`: expected an object");
  const auto content = message->find("content");
  if (content == message->end() || content->is_null()) return std::optional<std::string>();
  if (!content->is_string()) return std::unexpected("invalid type for `content`: expected a string");
  return content->get<std::string>();
}

// The base delay doubles with each attempt, and a jitter is added: the clock's nanoseconds within
// the current second, modulo the maximum jitter plus one, so it stays in 0..max. With the
// defaults, 123456789 ns gives 123456789 % 501 = 369, so attempt 0 waits 1000 + 369 = 1369 ms and
// attempt 1 waits 2000 ms plus its own jitter. A clock at or before the epoch, or a zero maximum,
// adds no jitter.
std::chrono::milliseconds retry_delay(const OllamaClientConfig& config, int attempt) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  long long jitter_ms = 0;
  if (since_epoch.count() > 0 && config.retry_max_jitter_ms.count() > 0) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000LL;
    jitter_ms = nanos % (config.retry_max_jitter_ms.count() + 1);
  }
  return config.retry_base_delay_ms * (1LL << attempt) + std::chrono::milliseconds(jitter_ms);
}

// Waits `delay` unless stopping is requested first; false when it was.
bool wait_unless_stopped(std::chrono::milliseconds delay, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // The predicate never becomes true and nothing notifies, so the wait ends only when `delay`
  // passes or the token's stop is requested; spurious wake-ups are caught by the predicate. A
  // token without a stop state always waits the full delay.
  wake.wait_for(lock, stop, delay, [] { return false; });
  // The result is read from the token, not from the wait, so a stop requested just as the delay
  // ran out still reports false.
  return !stop.stop_requested();
}

// A listed name matches when it equals the wanted name as a whole, or when its part before the
// first ':' does (the whole text if there is no colon). So "gemma4:e4b" matches a request for
// "gemma4" but not one for "gemma4:e4".
bool name_matches(std::string_view listed, std::string_view wanted) {
  if (listed == wanted) return true;
  return listed.substr(0, listed.find(':')) == wanted;
}

std::string trimmed(std::string_view text) {
  return std::string(core::trim_unicode_whitespace(text));
}

// Removes every block from `open` to the next `close`; an opening tag without a closing one is left.
std::string remove_think_blocks(std::string text) {
  constexpr std::string_view open = "<|think|>";
  constexpr std::string_view close = "</|think|>";
  for (;;) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos) return text;
    // The closing tag is searched from the opening one on, so a closing tag that comes before it
    // is ignored.
    const std::size_t end = text.find(close, start);
    if (end == std::string::npos) return text;
    // After each removal the joined text is trimmed and searched again from the start:
    // "a<|think|>x</|think|> b" becomes "a b". An opening tag with no close after it ends the loop
    // and stays in the text.
    text = trimmed(text.substr(0, start) + text.substr(end + close.size()));
  }
}

// Removes every channel block; an unclosed one takes the rest of the text with it.
std::string remove_channel_blocks(std::string text) {
  constexpr std::string_view open = "<|channel>thought";
  constexpr std::string_view close = "<channel|>";
  for (;;) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos) return text;
    const std::size_t end = text.find(close, start);
    // Unlike a think block, an unclosed channel block drops everything from its opening tag on:
    // "Hi <|channel>thought..." becomes "Hi".
    if (end == std::string::npos) return trimmed(std::string_view(text).substr(0, start));
    text = trimmed(text.substr(0, start) + text.substr(end + close.size()));
  }
}

std::string remove_code_fence(std::string text) {
  if (text.size() < 3 || !text.starts_with("```") || !text.ends_with("```")) return text;
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // A fence needs an opening line, a closing line and at least one line between them; "```x```" on
  // a single line is returned as it is.
  if (lines.size() <= 2) return text;
  std::string inner;
  // The first line (with any language tag, as in "```json") and the last line are dropped whole,
  // and the inner lines are joined with line feeds after their carriage returns are removed:
  // "```json\r\n{}\r\n```" gives "{}".
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (i > 1) inner += '\n';
    inner += lines[i];
  }
  return trimmed(inner);
}

}  // namespace

// Only the base URL changes; every limit and retry delay keeps its default.
OllamaClientConfig OllamaClientConfig::on_port(std::uint16_t port) {
  OllamaClientConfig config;
  config.base_url = "http://127.0.0.1:" + std::to_string(port);
  return config;
}

std::optional<std::string> OllamaClientConfig::validate() const {
  if (!base_url.starts_with("http://") && !base_url.starts_with("https://")) {
    return "base_url must start with http:// or https://";
  }
  // Zero counts as out of range for the time limits, while the retry delays may be zero.
  if (health_timeout_ms.count() <= 0 || version_timeout_ms.count() <= 0 || model_list_timeout_ms.count() <= 0 ||
      chat_timeout_ms.count() <= 0) {
    return "every time limit must be positive";
  }
  if (retry_base_delay_ms.count() < 0 || retry_max_jitter_ms.count() < 0) return "retry delays must not be negative";
  return std::nullopt;
}

bool ollama_health_check(const OllamaClientConfig& config) {
  // Any failure, whether an invalid configuration, no answer or a non-2xx status, reads as
  // unhealthy; the body is never examined.
  const auto response = send_get(config, "/api/tags", config.health_timeout_ms);
  return response && response->is_success();
}

std::optional<std::string> get_ollama_version(const OllamaClientConfig& config) {
  const auto response = send_get(config, "/api/version", config.version_timeout_ms);
  if (!response || !response->is_success()) return std::nullopt;
  // Without exceptions, malformed JSON parses to a discarded value, which is not an object, so it
  // ends as nothing, the same as a missing or non-string version.
  const json parsed = json::parse(core::to_valid_utf8(response->body), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto version = parsed.find("version");
  if (version == parsed.end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

AppResult<bool> ollama_has_model(const OllamaClientConfig& config, std::string_view model) {
  const auto response = send_get(config, "/api/tags", config.model_list_timeout_ms);
  if (!response) return std::unexpected(AppError::OllamaServer(response.error().message));
  json parsed;
  try {
    parsed = json::parse(core::to_valid_utf8(response->body));
  } catch (const json::exception& error) {
    return std::unexpected(AppError::OllamaServer(core::to_valid_utf8(error.what())));
  }
  // Only a failed request and unparseable JSON are errors; a parseable body of the wrong shape
  // just means the model is not listed.
  if (!parsed.is_object()) return false;
  const auto models = parsed.find("models");
  if (models == parsed.end() || !models->is_array()) return false;
  for (const auto& entry : *models) {
    std::string_view name;
    if (entry.is_object()) {
      const auto found = entry.find("name");
      if (found != entry.end() && found->is_string()) name = found->get_ref<const std::string&>();
    }
    // An entry without a string name is compared as empty text.
    if (name_matches(name, model)) return true;
  }
  return false;
}

json ollama_options_for_model(std::string_view model) {
  // Names starting with "gemma4" get a larger context and explicit top-p and top-k sampling; every
  // other model gets the three shared settings.
  if (model.starts_with("gemma4")) {
    return {{"num_ctx", 8192}, {"num_predict", 1024}, {"temperature", 0.1}, {"top_p", 0.95}, {"top_k", 64}};
  }
  return {{"num_ctx", 4096}, {"num_predict", 1024}, {"temperature", 0.1}};
}

json build_ollama_chat_body(std::string_view model, json messages, json options) {
  return {{"model", model},      {"messages", std::move(messages)}, {"stream", false}, {"think", false},
          {"keep_alive", "30m"}, {"options", std::move(options)}};
}

json ollama_message(std::string_view role, std::string_view content) {
  return {{"role", role}, {"content", content}};
}

AppResult<std::string> ollama_chat(const OllamaClientConfig& config, const json& body, std::stop_token stop) {
  if (auto problem = config.validate()) return std::unexpected(AppError::OllamaServer(*problem));
  const HttpClient client(HttpClientConfig{.base_url = config.base_url});
  HttpRequest request = bounded_request(HttpMethod::Post, "/api/chat", config.chat_timeout_ms);
  request.headers = {{"Content-Type", "application/json"}};
  // Broken UTF-8 in a transcript becomes U+FFFD instead of an exception that would end the dictation.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  // The token goes into the request as well as into the back-off wait, so a stop ends a running
  // transfer (as Cancelled) and also cuts a pause short.
  request.stop = stop;

  // The same request is resent unchanged on each attempt.
  for (int attempt = 0; attempt < OLLAMA_CHAT_ATTEMPTS; ++attempt) {
    const bool last_attempt = attempt + 1 == OLLAMA_CHAT_ATTEMPTS;
    const auto response = client.send(request);
    if (!response) {
      const HttpError& error = response.error();
      // A time-out ends the loop at once on any attempt instead of being retried.
      if (error.is_timeout()) return std::unexpected(AppError::OllamaTranslationTimeout());
      // Cancellation and a transport failure on the last attempt are both reported as a connection
      // error with the transport's text.
      if (last_attempt || error.kind == HttpErrorKind::Cancelled) {
        return std::unexpected(AppError::OllamaServer("Ollama接続エラー: " + error.message));
      }
      client_log()->warn("Ollama一時的なネットワークエラー; リトライ ({}/{}): {}", attempt + 1, OLLAMA_CHAT_ATTEMPTS,
                         error.message);
    } else if (response->status >= 500 && response->status <= 599 && !last_attempt) {
      client_log()->warn("Ollama一時的なHTTP {}; リトライ ({}/{})", status_text(response->status), attempt + 1,
                         OLLAMA_CHAT_ATTEMPTS);
    } else if (response->is_success()) {
      auto content = read_chat_content(response->body);
      if (!content) return std::unexpected(AppError::Translation("レスポンスのパースに失敗: " + content.error()));
      // A reply without message content becomes an empty string, not an error.
      return content->value_or(std::string());
    } else {
      return std::unexpected(AppError::Translation(fmt::format(
          "Ollama Chat API エラー (HTTP {}): {}", status_text(response->status), core::to_valid_utf8(response->body))));
    }
    // Reached only after a retryable failure; with the defaults, attempt 0 pauses about 1 s and
    // attempt 1 about 2 s, each plus jitter.
    if (!wait_unless_stopped(retry_delay(config, attempt), stop)) {
      return std::unexpected(AppError::OllamaServer("Ollama接続エラー: request cancelled"));
    }
  }
  return std::unexpected(AppError::OllamaServer("Ollama接続エラー"));  // not reached: the last attempt returns
}

std::string strip_thinking_tags(std::string_view reply) {
  std::string text = trimmed(reply);
  // The order matters: removing a leading reasoning block and trimming can leave a fenced reply
  // that now starts and ends with backticks, and removing the fence can uncover a label.
  text = remove_think_blocks(std::move(text));
  text = remove_channel_blocks(std::move(text));
  text = remove_code_fence(std::move(text));
  // Each prefix is tested once, in this order, on what the previous test left.
  for (const std::string_view prefix :
       {std::string_view("Translation:"), std::string_view("Translated text:"), std::string_view("翻訳:")}) {
    // Example: "Translated text: Translation: Hi" fails the first test, loses its label at the
    // second, and is not tested for "Translation:" again, so it ends as "Translation: Hi".
    if (text.starts_with(prefix)) text = trimmed(std::string_view(text).substr(prefix.size()));
  }
  return text;
}

}  // namespace tamberly::external
