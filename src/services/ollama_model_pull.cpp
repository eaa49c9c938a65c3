// Pulling a model into the local server (OllamaManager::pull_model).
#include <nlohmann/json.hpp>

#include <thread>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "external/http_client.h"
#include "services/ollama_manager.h"
#include "services/ollama_progress.h"

namespace tamberly::services {
namespace {

// A record reports progress only when its transfer is larger than this.
constexpr std::uint64_t kProgressThresholdBytes = 1'000'000;

// Uses the manager's target, so pull messages appear alongside its other logs.
auto log() {
  return core::logger("tamberly::services::ollama_manager");
}

core::AppError model_error(std::string text) {
  return core::AppError::OllamaModel(std::move(text));
}

// A missing key, or a value that is not an unsigned integer, counts as 0, which also keeps it
// under the progress threshold.
std::uint64_t byte_count(const nlohmann::json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// Reads the line-by-line JSON stream of /api/pull as it arrives.
class PullStream {
 public:
  // Open while reading; Success after a "success" status; Failed after an error record or an
  // over-long line.
  enum class End { Open, Success, Failed };

  PullStream(core::IEventSink& events, std::size_t max_line_bytes) : events_(events), max_line_bytes_(max_line_bytes) {}

  // Takes one chunk; false once the stream has ended (success or failure).
  bool take(std::string_view chunk) {
    // A chunk may end in the middle of a line, so only complete lines are handled, and the tail
    // waits in buffer_ for the next chunk.
    buffer_.append(chunk);
    std::size_t start = 0;
    for (std::size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
      handle_line(std::string_view(buffer_).substr(start, end - start));
      start = end + 1;
      // Stops at the first line that ends the stream; any later lines in the same chunk are never
      // handled.
      if (end_ != End::Open) return false;
    }
    buffer_.erase(0, start);
    // Only the unfinished tail is measured. With the default of 1,048,576 bytes, a tail of
    // 1,048,577 bytes still without a line feed fails the pull.
    if (buffer_.size() > max_line_bytes_) {
      end_ = End::Failed;
      failure_ = "ストリーム読み取りエラー: 1行が " + std::to_string(max_line_bytes_) + " バイトを超えました";
      return false;
    }
    return true;
  }

  End end() const { return end_; }
  const std::string& failure() const { return failure_; }

 private:
  void handle_line(std::string_view raw) {
    // Invalid UTF-8 is repaired and surrounding whitespace is trimmed. Parsing without exceptions
    // turns bad JSON into a non-object, so such lines are skipped.
    const std::string decoded = core::to_valid_utf8(raw);
    const std::string_view line = core::trim_unicode_whitespace(decoded);
    if (line.empty()) return;
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) return;
    const std::uint64_t total = byte_count(record, "total");
    // For example, total 4,000,000 with completed 1,000,000 emits 25.0, while a total of 1,000,000
    // or less emits nothing.
    if (total > kProgressThresholdBytes) {
      const std::uint64_t completed = byte_count(record, "completed");
      emit_ollama_progress(
          events_, {"model", completed, total, static_cast<double>(completed) / static_cast<double>(total) * 100.0});
    }
    // "success" is tested before "error", so a record that carries both counts as a success.
    if (const auto status = record.find("status"); status != record.end() && *status == "success") {
      end_ = End::Success;
      return;
    }
    if (const auto error = record.find("error"); error != record.end()) {
      end_ = End::Failed;
      failure_ = "モデルpullエラー: " + error->dump();
    }
  }

  core::IEventSink& events_;
  const std::size_t max_line_bytes_;
  std::string buffer_;  // bytes after the last line feed
  End end_ = End::Open;
  std::string failure_;
};

}  // namespace

core::AppResult<void> OllamaManager::pull_model(core::IEventSink& events, std::string_view model) {
  // Clears any earlier cancel, so only a request made during this pull stops it.
  cancel_flag_.exchange(false);
  // The start's error is returned unchanged, not as OllamaModel.
  if (auto ready = ensure_ollama_server(); !ready) return ready;

  const external::HttpClientConfig client_config{.base_url = config_.client.base_url,
                                                 .total_timeout_ms = config_.pull_timeout_ms};
  if (auto invalid = client_config.validate()) return std::unexpected(model_error(*invalid));
  const external::HttpClient client(client_config);
  nlohmann::ordered_json body;
  body["name"] = model;
  body["stream"] = true;
  external::HttpRequest request{.method = external::HttpMethod::Post, .path = "/api/pull"};
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump();
  // Also ends a stream that stalls: the flag is looked at every second, not only per chunk.
  request.cancel_flag = &cancel_flag_;

  PullStream stream(events, config_.max_pull_line_bytes);
  bool stream_started = false;
  const external::BodySink sink = [&](std::string_view chunk) {
    // Checked before each chunk as well, so a cancel ends the transfer at the next chunk.
    if (cancel_flag_.load()) return false;
    stream_started = true;
    // Passing on take's result stops the transfer as soon as the stream reports success or
    // failure, without waiting for the server to close the connection.
    return stream.take(chunk);
  };
  const auto answer = client.send_streaming(request, sink, {});

  // Once the stream has ended, its own verdict decides. The client's answer is looked at only
  // while the stream is still open.
  if (stream.end() == PullStream::End::Failed) return std::unexpected(model_error(stream.failure()));
  if (stream.end() == PullStream::End::Open) {
    if (cancel_flag_.load() || (!answer && answer.error().kind == external::HttpErrorKind::Cancelled)) {
      return std::unexpected(model_error("キャンセルされました"));
    }
    if (!answer) {
      return std::unexpected(model_error(
          (stream_started ? "ストリーム読み取りエラー: " : "モデルpullリクエスト失敗: ") + answer.error().message));
    }
    if (!answer->is_success()) return std::unexpected(model_error("モデルpullエラー: " + answer->body));
    // The stream ended without "success": the server may still have the model.
    if (external::ollama_has_model(config_.client, model).value_or(false)) {
      log()->info("モデル {} のpullが完了しました", model);
      return {};
    }
    return std::unexpected(model_error("モデルのpullに失敗しました"));
  }

  log()->info("モデル {} のpull完了、レジストリ登録を待機中...", model);
  emit_ollama_progress(events, {"complete", 0, 0, 100.0});
  // After success it polls up to pull_availability_checks times, by default 15 polls about 1 s
  // apart. If the model never appears, the pull still succeeds and only a warning is logged.
  for (int attempt = 1; attempt <= config_.pull_availability_checks; ++attempt) {
    if (external::ollama_has_model(config_.client, model).value_or(false)) {
      log()->info("モデル {} が利用可能になりました ({}回目)", model, attempt);
      return {};
    }
    std::this_thread::sleep_for(config_.pull_check_pause_ms);
  }
  log()->warn("モデル {} はpull完了したがレジストリ確認がタイムアウト", model);
  return {};
}

}  // namespace tamberly::services
