// ModelManager's downloads: one model at a time, streamed to "{filename}.partial" and then renamed
// or unpacked into place.
#include "core/logging.h"
#include "external/http_client.h"
#include "services/model_manager.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

namespace tamberly::services {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using OrderedJson = nlohmann::ordered_json;

constexpr const char* kLogTarget = "tamberly::services::model_manager";
// The least time between two progress events during a transfer, so a fast stream of small chunks
// does not flood the event sink.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

auto log() {
  return core::logger(kLogTarget);
}

core::AppError download_failure(std::string detail) {
  return core::AppError::ModelDownload(std::move(detail));
}

// Reads errno at the moment of the call, so it must run straight after the failing C call.
std::string errno_text() {
  return std::generic_category().message(errno);
}

// Closes the partial file on every early return; the success path releases the pointer and closes
// it by hand so it can check the result.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file name that names exactly one entry of the models folder.
bool is_bare_file_name(std::string_view name) {
  // A name with a directory part, such as "a/b", has the filename "b" and so differs from the
  // whole path; "." and ".." pass that test, hence the explicit checks.
  const fs::path path(name);
  return !name.empty() && path.filename() == path && name != "." && name != "..";
}

OrderedJson progress_payload(std::string_view model_id, std::uint64_t downloaded, std::uint64_t total,
                             double percentage) {
  OrderedJson payload;
  payload["modelId"] = model_id;
  payload["downloaded"] = downloaded;
  payload["total"] = total;
  payload["percentage"] = percentage;
  return payload;
}

OrderedJson progress_payload(std::string_view model_id, std::uint64_t downloaded, std::uint64_t total) {
  // An unknown length (total 0) reports 0 percent instead of dividing by zero; 50 of 200 bytes
  // gives 25.0.
  const double percentage = total != 0 ? static_cast<double>(downloaded) / static_cast<double>(total) * 100.0 : 0.0;
  return progress_payload(model_id, downloaded, total, percentage);
}

// Only a deleting blocker gets its own text; a running download or a use of the model is reported
// as another model downloading.
std::string model_detail(std::string_view model_id, ModelUse blocker) {
  switch (blocker) {
    case ModelUse::Deleting: return fmt::format("このモデルは削除中です: {}", model_id);
    case ModelUse::Downloading:
    case ModelUse::InUse: break;
  }
  return "別のモデルがダウンロード中です";
}

// What one transfer has written so far, shared with the body callback.
struct Receiving {
  fs::path partial_path;
  // Opened lazily by open() on the first body chunk, so a request that fails before any body
  // arrives leaves no partial file behind.
  File file;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;  // as the response announced it; 0 when it announced none
  // The progress timer starts when the answer's head has arrived: connecting and waiting for the
  // server are no part of the transfer.
  Clock::time_point last_progress;
  // Set by the sink when it sees the cancel flag, so that a cancel is told apart from a file
  // failure or a transfer failure.
  bool cancelled = false;
  std::optional<std::string> failure;  // a detail text when the file side failed

  // Truncates any older partial file. On failure it records the detail, so the caller reports the
  // file problem rather than the error the aborted transfer causes.
  bool open() {
    file.reset(std::fopen(partial_path.c_str(), "wb"));
    if (!file) failure = fmt::format("ファイル作成失敗: {}", errno_text());
    return static_cast<bool>(file);
  }
};

}  // namespace

// Checks and sets under one lock, so of two concurrent calls only one can start a download.
bool ModelManager::try_begin_download(std::string_view model_id) {
  std::lock_guard lock(download_mutex_);
  if (downloading_model_id_.has_value()) return false;
  downloading_model_id_ = std::string(model_id);
  return true;
}

// Only raises the flag; the sink, the HTTP client and the unpack each read it and stop at their
// next check.
void ModelManager::cancel_download() {
  log()->info("モデルダウンロードのキャンセルを要求");
  cancel_flag_.exchange(true);
}

// Event failures are logged and swallowed, so a broken listener cannot fail a download or an
// unpack.
void ModelManager::send_event(std::string_view event, const OrderedJson& payload) {
  try {
    events_.emit_ordered(event, payload);
  } catch (const std::exception& error) {
    log()->warn("{}イベントの発行に失敗: {}", event, error.what());
  }
}

core::AppResult<void> ModelManager::download_model(std::string_view model_id) {
  const auto* entry = find_catalog_entry(model_id);
  if (entry == nullptr) return std::unexpected(download_failure(fmt::format("不明なモデルID: {}", model_id)));
  // An existing model returns success at once, without events and without taking the download
  // slot.
  if (is_model_downloaded(models_dir_, *entry)) {
    log()->info("モデル {} は既にダウンロード済みです", model_id);
    return {};
  }
  // A model of the program's own storage in a build that names none: nothing to ask for.
  const auto address = download_address(*entry, download_config_.base_url_override);
  if (!address) {
    const auto detail = fmt::format("このビルドにはモデルのダウンロード元がありません: {}", model_id);
    log()->warn("{}", detail);
    return std::unexpected(download_failure(detail));
  }
  // Taken before the lease, so a second download is refused even when it is for a different model.
  if (!try_begin_download(model_id)) return std::unexpected(download_failure("別のモデルがダウンロード中です"));

  core::AppResult<void> outcome;
  // The lease keeps the model from being deleted while its files are written.
  if (auto lease = usage_.try_acquire(model_id, ModelUse::Downloading); !lease) {
    outcome = std::unexpected(download_failure(model_detail(model_id, lease.error())));
  } else {
    // Reset only once the lease is held, so a cancel requested before this point is dropped and
    // the new download starts uncancelled.
    cancel_flag_.exchange(false);
    try {
      outcome = download_model_file(entry->id, *address, entry->filename, entry->is_directory);
    } catch (const std::exception& error) {
      outcome = std::unexpected(download_failure(error.what()));
    }
    // Still under the lease: nothing else touches this model's files meanwhile.
    if (!outcome) remove_download_leftovers(*entry);
  }
  // Runs on every path once try_begin_download has succeeded, a refused lease included, so the
  // download slot is freed each time.
  set_downloading_model_id(std::nullopt);
  return outcome;
}

core::AppResult<void> ModelManager::download_model_file(std::string_view model_id, std::string_view url,
                                                        std::string_view filename, bool is_directory) {
  log()->info("モデル {} のダウンロードを開始: {}", model_id, url);
  // Checked before any path is built, so the filename can neither escape the models folder nor
  // name a different entry in it.
  if (!is_bare_file_name(filename)) {
    return std::unexpected(download_failure(fmt::format("不正なファイル名です: {}", filename)));
  }
  const fs::path final_path = models_dir_ / std::string(filename);
  Receiving receiving;
  receiving.partial_path = models_dir_ / (std::string(filename) + ".partial");

  external::HttpClient client(external::HttpClientConfig{.stall_timeout_ms = download_config_.stall_timeout_ms});
  external::HttpRequest request{.method = external::HttpMethod::Get, .path = std::string(url)};
  request.headers.push_back({"User-Agent", std::string(external::USER_AGENT)});
  request.total_timeout_ms = std::chrono::milliseconds(0);  // a large model takes as long as it takes
  request.cancel_flag = &cancel_flag_;
  const core::IClock& clock = *download_config_.clock;

  // Returning false from the sink aborts the transfer; the reason stays in `receiving` for the
  // checks after send_streaming.
  const auto sink = [&](std::string_view chunk) {
    if (cancel_flag_.load()) {
      receiving.cancelled = true;
      return false;
    }
    if (!receiving.file && !receiving.open()) return false;
    if (std::fwrite(chunk.data(), 1, chunk.size(), receiving.file.get()) != chunk.size()) {
      receiving.failure = fmt::format("ファイル書き込み失敗: {}", errno_text());
      return false;
    }
    receiving.downloaded += chunk.size();
    const auto now = clock.steady_now();
    // last_progress is set by the head callback, so chunks that arrive within 100 ms of the
    // answer's head produce no event.
    if (now - receiving.last_progress >= kProgressInterval) {
      send_event("model-download-progress", progress_payload(model_id, receiving.downloaded, receiving.total));
      receiving.last_progress = now;
    }
    return true;
  };
  // Overwrites the announced length with the client's own total whenever it reports transfer
  // progress.
  const auto progress = [&](const external::TransferProgress& transfer) {
    receiving.total = transfer.download_total_bytes;
  };
  const auto head = [&](const external::ResponseHead& answer) {
    receiving.total = answer.content_length;
    receiving.last_progress = clock.steady_now();
  };
  const auto response = client.send_streaming(request, sink, progress, head);

  // Cancellation is checked first: a cancel seen by the sink wins even over a successful response,
  // and a Cancelled error from the client is treated the same way.
  if (receiving.cancelled || (!response && response.error().kind == external::HttpErrorKind::Cancelled)) {
    receiving.file.reset();
    return std::unexpected(download_cancelled(model_id));
  }
  // A file-side failure is reported ahead of the HTTP error, since the sink's refusal is what
  // ended the transfer.
  if (receiving.failure) return std::unexpected(download_failure(*receiving.failure));
  if (!response) {
    const auto& error = response.error();
    // Status 0: no answer was received at all.
    if (error.status == 0) {
      return std::unexpected(download_failure(fmt::format("ダウンロードリクエスト失敗: {}", error.message)));
    }
    // A status outside 200–299 arrived as an error; a 2xx status that still reaches the next line
    // means the body itself failed.
    if (error.status < 200 || error.status > 299) {
      return std::unexpected(
          download_failure(fmt::format("ダウンロードエラー (HTTP {})", external::status_text(error.status))));
    }
    // The connection broke or the body ended before its announced length: nothing takes the
    // model's name.
    return std::unexpected(download_failure(fmt::format("ダウンロードチャンクエラー: {}", error.message)));
  }
  if (!response->is_success()) {
    return std::unexpected(
        download_failure(fmt::format("ダウンロードエラー (HTTP {})", external::status_text(response->status))));
  }
  // An empty answer is no model, whatever its status says.
  if (receiving.downloaded == 0) return std::unexpected(download_failure("ダウンロードしたファイルが空です"));
  // Flushed and closed before the rename or the unpack so that every byte is on disk; release()
  // hands the handle to fclose, so the deleter does not close it a second time. If fflush fails,
  // the handle stays owned and is closed on return.
  if (std::fflush(receiving.file.get()) != 0 || std::fclose(receiving.file.release()) != 0) {
    return std::unexpected(download_failure(fmt::format("ファイルフラッシュ失敗: {}", errno_text())));
  }
  log()->info("モデル {} のダウンロード完了 ({} バイト)", model_id, receiving.downloaded);

  // A directory model is unpacked straight from the partial file; a cancelled unpack is reported
  // like a cancelled transfer.
  if (is_directory) {
    const auto unpacked = unpack_downloaded_archive(model_id, receiving.partial_path);
    if (!unpacked) return std::unexpected(unpacked.error());
    if (*unpacked == UnpackEnd::Cancelled) return std::unexpected(download_cancelled(model_id));
  } else {
    std::error_code error;
    fs::rename(receiving.partial_path, final_path, error);
    if (error) return std::unexpected(download_failure(fmt::format("ファイルリネーム失敗: {}", error.message())));
  }

  // Sent directly rather than through send_event, so a failure of this last step is dropped
  // without a warning.
  try {
    events_.emit_ordered("model-download-progress",
                         progress_payload(model_id, receiving.downloaded, receiving.downloaded, 100.0));
  } catch (const std::exception&) {
    // The model is in place; a progress bar that misses its last step changes nothing.
  }
  send_event("model-download-complete", OrderedJson(model_id));
  return {};
}

// Unknown ids get the default limits. The archive is removed only after a completed unpack; on
// failure or cancel it stays, and download_model's cleanup removes it together with the work
// folder.
core::AppResult<UnpackEnd> ModelManager::unpack_downloaded_archive(std::string_view model_id, const fs::path& archive) {
  log()->info("モデル {} のアーカイブを展開しています...", model_id);
  send_event("model-extraction-started", OrderedJson(model_id));
  const auto* entry = find_catalog_entry(model_id);
  const ExtractionLimits limits =
      entry != nullptr ? extraction_limits_for(*entry, download_config_.max_unpacked_size_ratio) : ExtractionLimits{};
  const ExtractionControl control{.cancel_flag = &cancel_flag_, .on_unpacked = download_config_.on_unpacked};
  core::AppResult<UnpackEnd> unpacked;
  try {
    unpacked = extract_model_archive(archive, models_dir_, model_id, limits, control);
  } catch (const std::exception& error) {
    // An exception thrown by the unpack becomes an ordinary download error instead of propagating
    // out of this thread.
    return std::unexpected(download_failure(fmt::format("展開タスクがパニック: {}", error.what())));
  }
  if (!unpacked) {
    const std::string text = unpacked.error().message();
    log()->error("アーカイブ展開失敗: {}", text);
    OrderedJson payload;
    payload["error"] = text;
    payload["modelId"] = model_id;
    send_event("model-extraction-failed", payload);
    return unpacked;
  }
  // A cancel sends neither the completed nor the failed event; download_model_file turns it into
  // the cancelled event.
  if (*unpacked == UnpackEnd::Cancelled) return unpacked;
  send_event("model-extraction-completed", OrderedJson(model_id));
  std::error_code ignored;
  fs::remove(archive, ignored);
  return unpacked;
}

// Logs and emits the cancel event at once, then returns the error for the caller to pass on, so a
// cancel ends the download as a failure.
core::AppError ModelManager::download_cancelled(std::string_view model_id) {
  log()->info("モデル {} のダウンロードがキャンセルされました", model_id);
  send_event("model-download-cancelled", OrderedJson(model_id));
  return download_failure("ダウンロードがキャンセルされました");
}

}  // namespace tamberly::services
