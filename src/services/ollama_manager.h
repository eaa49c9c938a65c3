// The owner of everything the program keeps of the local Ollama server: the folder with the
// server's executable (downloaded and unpacked by the program itself, pinned to one version), the
// server process the program started, and the cancellation of a running download or model pull.
// Log target "tamberly::services::ollama_manager".
//
// Folder layout under `ollama_dir` ("ollama" in the application-data folder):
//   0.21.0/bin/ollama   the server of the pinned version (unpacked release archive)
//   ollama              the executable of the older layout, removed by the next download
//   ollama.tar.zst      the release archive while a download runs
//
// One server only: ensure_ollama_server calls run one at a time, a start that times out kills its
// child, and a live child is stopped before another is started. Only the process the program
// started is ever stopped; a server someone else started keeps running.
//
// Thread-safety: every operation may be called from any thread; all of them block (HTTP requests,
// waits, process start and end), so run them on the task or blocking pool.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "core/runtime.h"
#include "core/task_sequence.h"
#include "external/ollama_client.h"
#include "platform/child_process.h"
#include "services/local_llm_server.h"
#include "services/ollama_server.h"

namespace tamberly::services {

// The pinned server version, the name of its version folder.
inline constexpr std::string_view OLLAMA_VERSION = "0.21.0";
// The oldest server version the program works with (Gemma 4 needs it).
inline constexpr unsigned MIN_SERVER_MAJOR = 0;
inline constexpr unsigned MIN_SERVER_MINOR = 19;

// Where the pinned release comes from.
struct OllamaRelease {
  std::string base_url;        // the release host, e.g. "https://github.com"
  std::string archive_name;    // "ollama-linux-amd64.tar.zst"
  std::string archive_sha256;  // pinned SHA-256 (hex); empty: the checksum file of the release
  std::string checksum_file_name = "sha256sum.txt";

  // The values this build pins (build settings TAMBERLY_OLLAMA_RELEASE_URL and
  // TAMBERLY_OLLAMA_ARCHIVE_SHA256); the archive of this machine's architecture.
  static OllamaRelease pinned();
  // base_url + "/ollama/ollama/releases/download/v" + version + "/" + file.
  std::string url_of(std::string_view file) const;
};

struct OllamaManagerConfig {
  std::filesystem::path ollama_dir;
  external::OllamaClientConfig client;  // where the server answers
  OllamaRelease release = OllamaRelease::pinned();
  // Added to the started server's environment (none by default: it inherits the program's).
  std::vector<std::pair<std::string, std::string>> server_environment;

  std::chrono::milliseconds poll_interval_ms{500};  // between readiness and quiet-port checks
  int start_checks = 20;                            // readiness checks before a start gives up
  int stop_checks = 6;                              // checks for the port to go quiet after a stop
  std::chrono::milliseconds stop_grace_ms{5'000};   // SIGTERM to SIGKILL
  std::chrono::milliseconds download_timeout_ms{300'000};
  std::chrono::milliseconds pull_timeout_ms{7'200'000};
  int pull_availability_checks = 15;
  std::chrono::milliseconds pull_check_pause_ms{1'000};
  std::size_t max_pull_line_bytes = 1024 * 1024;  // a longer stream line fails the pull

  // "ollama" in the application-data folder, the server on its usual loopback address.
  static OllamaManagerConfig for_app_data(const std::filesystem::path& app_data_dir);
};

// The server executable of the pinned version, the folder it is unpacked into, and the older layout.
std::filesystem::path ollama_version_dir(const std::filesystem::path& ollama_dir);
std::filesystem::path ollama_binary_path(const std::filesystem::path& ollama_dir);
std::filesystem::path legacy_binary_path(const std::filesystem::path& ollama_dir);

// True when an entry exists at ollama_binary_path.
bool is_binary_installed(const std::filesystem::path& ollama_dir);
// True when the older layout's executable (file or folder) exists.
bool has_legacy_ollama_executable(const std::filesystem::path& ollama_dir);
// Removes the older layout's executable when present; logs the outcome and never fails.
void remove_legacy_binary(const std::filesystem::path& ollama_dir);

// The version rule: the text cut at its first '-' or '+', at least "major.minor" in decimal digits
// that fit 32 bits, and at least MIN_SERVER_MAJOR.MIN_SERVER_MINOR. Anything else counts as too old.
bool is_acceptable_server_version(std::string_view version);

// Create it with std::make_shared: the ordered server tasks hold it weakly.
class OllamaManager final : public ILocalLlmServer,
                            public IOllamaServer,
                            public std::enable_shared_from_this<OllamaManager> {
 public:
  // `runtime` runs the ordered server tasks (run_in_order) and the archive extraction.
  OllamaManager(OllamaManagerConfig config, core::Runtime& runtime);
  // Stops the server the program started (without waiting for the port).
  ~OllamaManager() override;
  OllamaManager(const OllamaManager&) = delete;
  OllamaManager& operator=(const OllamaManager&) = delete;

  const std::filesystem::path& ollama_dir() const { return config_.ollama_dir; }
  const OllamaManagerConfig& config() const { return config_; }

  // Whether the server answers its health check.
  bool is_server_running() const;

  // Makes sure a usable server answers: an answering server of an acceptable version is used; an
  // old one or one without a version is replaced when it is the program's own; otherwise the
  // installed executable is started and polled until it answers. Errors are AppError::OllamaServer.
  core::AppResult<void> ensure_ollama_server() override;

  // Stops the server process the program started (SIGTERM, SIGKILL after the grace period), then
  // waits a little for the port to go quiet. Returns at once when there is none.
  void stop_ollama_server();

  // The process id of the running server the program started, if any.
  std::optional<pid_t> server_pid();

  // Downloads the pinned release archive, checks its SHA-256, unpacks it into the version folder and
  // removes the older layout, reporting "ollama-progress" ("binary" per chunk, then "extracting").
  // A second call while one runs waits for that one and answers its result. Errors are
  // AppError::OllamaServer.
  core::AppResult<void> download_binary(core::IEventSink& events);

  // Makes sure the server runs, has it pull `model` through its streamed pull endpoint ("model"
  // progress above 1,000,000 bytes, "complete" on success) and waits until it lists the model.
  // Errors of the start come unchanged; the others are AppError::OllamaModel.
  core::AppResult<void> pull_model(core::IEventSink& events, std::string_view model);

  // Asks a running download or pull to stop; it notices within about a second, also while the
  // answer stalls. Returns at once.
  void cancel_operation() { cancel_flag_.store(true); }

  // ILocalLlmServer
  bool is_installed() override { return is_binary_installed(config_.ollama_dir); }
  core::AppResult<void> ensure_server() override { return ensure_ollama_server(); }
  void stop_started_server() override { stop_ollama_server(); }
  void run_in_order(std::string name, std::function<void(ILocalLlmServer&)> task) override;

 private:
  core::AppResult<void> start_server_process();
  void wait_for_quiet_port() const;
  core::AppResult<void> run_download(core::IEventSink& events);
  core::AppResult<std::string> expected_archive_sha256() const;

  OllamaManagerConfig config_;
  core::Runtime& runtime_;
  std::atomic<bool> cancel_flag_{false};

  std::mutex start_mutex_;  // one ensure_ollama_server at a time
  std::mutex child_mutex_;  // guards server_child_
  std::optional<platform::ChildProcess> server_child_;

  std::mutex download_mutex_;
  std::optional<std::shared_future<core::AppResult<void>>> download_in_flight_;

  core::TaskSequence server_tasks_;
};

}  // namespace tamberly::services
