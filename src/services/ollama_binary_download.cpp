// The download and installation of the pinned server release (OllamaManager::download_binary).
#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <system_error>

#include "core/logging.h"
#include "external/http_client.h"
#include "services/archive_extraction.h"
#include "services/ollama_manager.h"
#include "services/ollama_progress.h"

namespace tamberly::services {
namespace {

// The archive's fixed name in ollama_dir, whatever the release's archive_name is. run_download
// deletes it after a cancel once the body has started, after a checksum mismatch, and after a
// successful extraction.
constexpr std::string_view kArchiveFileName = "ollama.tar.zst";

// Errors from the checksum lookup and the download are all AppError::OllamaServer, as
// download_binary's contract says.
core::AppError server_error(std::string text) {
  return core::AppError::OllamaServer(std::move(text));
}

// Deleter for File, so every early return in run_download closes the archive stream when the
// unique_ptr goes out of scope or is reset.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Lowercases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching tolower
// as negative values. This lets an upper-case pinned or listed hash compare equal to the
// lower-case hex that Sha256::hex produces.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// SHA-256 over the bytes as they are written.
class Sha256 {
 public:
  // sodium_init must succeed before any libsodium call. The exception thrown here is caught in
  // download_binary and returned as a task error.
  Sha256() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    crypto_hash_sha256_init(&state_);
  }
  void update(std::string_view bytes) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  // Finalises the state, so call it only once, after the last update. The 32-byte digest becomes
  // 64 lower-case hex characters plus the terminator that sodium_bin2hex writes.
  std::string hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    char text[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    return text;
  }

 private:
  // Fed chunk by chunk from the body sink, so the archive is hashed as it is written and never
  // read back from disk.
  crypto_hash_sha256_state state_{};
};

// The checksum of `file_name` in a "sha256sum" listing ("<hex>  [./]name" per line).
std::optional<std::string> checksum_for(std::string_view listing, std::string_view file_name) {
  std::istringstream lines{std::string(listing)};
  std::string hash;
  std::string name;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    // Lines without two whitespace-separated fields are skipped, and any fields after the second
    // are ignored.
    if (!(fields >> hash >> name)) continue;
    // Strips a leading '*' (sha256sum's binary-mode marker) and then "./". For example, "<hex>
    // *./ollama-linux-amd64.tar.zst" matches "ollama-linux-amd64.tar.zst".
    if (name.starts_with('*')) name.erase(0, 1);
    if (name.starts_with("./")) name.erase(0, 2);
    // The first matching line with a 64-character hash, the hex length of SHA-256, wins. A
    // matching name with a hash of any other length is passed over.
    if (name == file_name && hash.size() == 64) return lower(hash);
  }
  return std::nullopt;
}

}  // namespace

// Uses the built-in checksum when there is one. Otherwise it fetches the release's checksum file
// with the download timeout. The cancel flag is attached, so cancel_operation also stops this
// request.
core::AppResult<std::string> OllamaManager::expected_archive_sha256() const {
  const OllamaRelease& release = config_.release;
  if (!release.archive_sha256.empty()) return lower(release.archive_sha256);
  const external::HttpClient client(
      external::HttpClientConfig{.base_url = "", .total_timeout_ms = config_.download_timeout_ms});
  external::HttpRequest request{.method = external::HttpMethod::Get,
                                .path = release.url_of(release.checksum_file_name)};
  request.cancel_flag = &cancel_flag_;
  const auto answer = client.send(request);
  if (!answer) return std::unexpected(server_error("チェックサム取得失敗: " + answer.error().message));
  if (!answer->is_success()) {
    return std::unexpected(server_error("チェックサム取得失敗: HTTP " + external::status_text(answer->status)));
  }
  auto hash = checksum_for(answer->body, release.archive_name);
  if (!hash)
    return std::unexpected(server_error("チェックサム取得失敗: " + release.archive_name + " の記載がありません"));
  return *hash;
}

// Collapses concurrent calls into one. The first caller installs a shared_future under
// download_mutex_ and does the work; any caller that arrives meanwhile copies that future and
// blocks on get() until the first sets the value.
core::AppResult<void> OllamaManager::download_binary(core::IEventSink& events) {
  std::shared_ptr<std::promise<core::AppResult<void>>> promise;
  std::shared_future<core::AppResult<void>> running;
  {
    std::lock_guard lock(download_mutex_);
    if (download_in_flight_) {
      running = *download_in_flight_;
    } else {
      promise = std::make_shared<std::promise<core::AppResult<void>>>();
      download_in_flight_ = promise->get_future().share();
    }
  }
  // Two downloads would write the same archive file and folder: the second takes the first's result.
  if (!promise) return running.get();

  // Placeholder only; it is replaced by run_download's result or by the text of the caught
  // exception.
  core::AppResult<void> result = std::unexpected(server_error("タスクエラー: unknown"));
  // The catch guarantees that set_value runs. If an exception escaped, the in-flight slot would
  // stay set, and later callers would get a broken-promise exception instead of a result.
  try {
    result = run_download(events);
  } catch (const std::exception& error) {
    result = std::unexpected(server_error(std::string("タスクエラー: ") + error.what()));
  }
  {
    // The slot is cleared before the value is set. A call starting after this point begins a fresh
    // download, while callers that already copied the future still receive this result.
    std::lock_guard lock(download_mutex_);
    download_in_flight_.reset();
  }
  promise->set_value(result);
  return result;
}

core::AppResult<void> OllamaManager::run_download(core::IEventSink& events) {
  // A cancel requested before this download began is discarded; only one made from now on stops
  // it.
  cancel_flag_.exchange(false);
  const OllamaRelease& release = config_.release;
  const std::filesystem::path version_dir = ollama_version_dir(config_.ollama_dir);
  std::error_code fs_error;
  std::filesystem::create_directories(version_dir, fs_error);
  if (fs_error) return std::unexpected(server_error("ディレクトリ作成失敗: " + fs_error.message()));
  const std::filesystem::path archive_path = config_.ollama_dir / kArchiveFileName;

  const external::HttpClientConfig client_config{.base_url = "", .total_timeout_ms = config_.download_timeout_ms};
  if (auto invalid = client_config.validate()) return std::unexpected(server_error(*invalid));
  const external::HttpClient client(client_config);

  // Known before a byte is fetched: nothing downloaded is ever unpacked unchecked.
  auto expected_sha256 = expected_archive_sha256();
  if (!expected_sha256) return std::unexpected(expected_sha256.error());

  external::HttpRequest request{.method = external::HttpMethod::Get, .path = release.url_of(release.archive_name)};
  request.cancel_flag = &cancel_flag_;

  File file;
  Sha256 sha256;
  std::uint64_t expected_bytes = 0;
  std::uint64_t written_bytes = 0;
  bool body_started = false;
  std::optional<std::string> file_failure;
  // Opens the archive, truncating it, and records the errno text for the error that is reported
  // later.
  const auto open_file = [&]() -> bool {
    file.reset(std::fopen(archive_path.c_str(), "wb"));
    if (!file) file_failure = "ファイル作成失敗: " + std::string(std::strerror(errno));
    return static_cast<bool>(file);
  };
  // Runs once per received chunk, and returning false stops the transfer. The file is opened only
  // with the first chunk, so a request that fails before any body arrives creates no archive file.
  const external::BodySink sink = [&](std::string_view chunk) {
    if (cancel_flag_.load()) return false;
    if (!body_started) {
      body_started = true;
      if (!open_file()) return false;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      file_failure = "書き込みエラー: " + std::string(std::strerror(errno));
      return false;
    }
    sha256.update(chunk);
    written_bytes += chunk.size();
    // Uses the total reported by the progress callback. For example, 25,000,000 of 100,000,000
    // bytes gives 25.0; while no total is known it gives 0.
    const double percentage =
        expected_bytes > 0 ? static_cast<double>(written_bytes) / static_cast<double>(expected_bytes) * 100.0 : 0.0;
    emit_ollama_progress(events, {"binary", written_bytes, expected_bytes, percentage});
    return true;
  };
  const external::ProgressCallback progress = [&](const external::TransferProgress& transfer) {
    // Only a positive total is kept, so a later report of 0 cannot erase a size that is already
    // known.
    if (transfer.download_total_bytes > 0) expected_bytes = transfer.download_total_bytes;
  };

  const auto answer = client.send_streaming(request, sink, progress);
  // Cancellation is tested first, either through the flag or through the client's Cancelled error.
  // The partial archive is closed before it is removed.
  if (cancel_flag_.load() || (!answer && answer.error().kind == external::HttpErrorKind::Cancelled)) {
    file.reset();
    if (body_started) std::filesystem::remove(archive_path, fs_error);
    return std::unexpected(server_error("キャンセルされました"));
  }
  // A file error is what made the sink stop the stream, so its errno text is reported instead of
  // whatever error the client returns for the aborted transfer.
  if (file_failure) return std::unexpected(server_error(*file_failure));
  if (!answer) {
    return std::unexpected(
        server_error((body_started ? "ダウンロードエラー: " : "ダウンロード開始失敗: ") + answer.error().message));
  }
  if (!answer->is_success()) {
    return std::unexpected(server_error("ダウンロードエラー: HTTP " + external::status_text(answer->status)));
  }
  // A successful answer with an empty body never reached the sink. The file is created here so
  // that the empty archive still goes through the checksum comparison.
  if (!body_started && !open_file()) return std::unexpected(server_error(*file_failure));
  // An explicit flush brings a buffered write error to light with its errno text; closing through
  // the deleter gives back no result.
  if (std::fflush(file.get()) != 0)
    return std::unexpected(server_error("フラッシュ失敗: " + std::string(std::strerror(errno))));
  file.reset();

  const std::string actual_sha256 = sha256.hex();
  // Both sides are lower-case hex, so the comparison is exact. On a mismatch the archive is
  // deleted, so nothing unchecked is left to unpack.
  if (actual_sha256 != *expected_sha256) {
    std::filesystem::remove(archive_path, fs_error);
    return std::unexpected(server_error("チェックサム不一致: 期待値 " + *expected_sha256 + ", 実際 " + actual_sha256));
  }

  emit_ollama_progress(events, {"extracting", 0, 0, 0.0});
  // Extraction runs on the blocking pool. The archive is deleted only after extraction succeeds;
  // after a failure it stays on disk.
  auto extracted = runtime_.spawn_blocking([archive_path, version_dir] {
    auto done = extract_archive(archive_path, version_dir);
    if (done) {
      std::error_code ignored;
      std::filesystem::remove(archive_path, ignored);
    }
    return done;
  });
  std::expected<void, ArchiveError> unpacked;
  try {
    // An exception raised by the task is returned as a task error instead of propagating.
    unpacked = extracted.get();
  } catch (const std::exception& error) {
    return std::unexpected(server_error(std::string("タスクエラー: ") + error.what()));
  }
  if (!unpacked) {
    const char* prefix =
        unpacked.error().failure == ArchiveFailure::Open ? "アーカイブ読み込み失敗: " : "アーカイブ展開失敗: ";
    return std::unexpected(server_error(prefix + unpacked.error().message));
  }
  // A successful extraction is not enough on its own: the executable must exist at the pinned
  // path, otherwise the older layout is left untouched.
  if (!is_binary_installed(config_.ollama_dir)) {
    return std::unexpected(server_error("バイナリのダウンロード後にollamaが見つかりません"));
  }
  // The older executable is removed only after the new one is confirmed, so a failed download
  // never leaves the folder with no executable.
  remove_legacy_binary(config_.ollama_dir);
  core::logger("tamberly::services::ollama_manager")->info("Ollamaバイナリのダウンロードが完了しました");
  return {};
}

}  // namespace tamberly::services
