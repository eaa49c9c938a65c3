/*
 * Implements OllamaManager's release and folder helpers and its server lifecycle. Every path is
 * derived from ollama_dir and the pinned version, so the download's version folder and the started
 * bin/ollama always agree without any shared state. ensure_ollama_server holds start_mutex_ and,
 * from the health check and the reported version, chooses to use, replace or start a server.
 * start_server_process and stop_ollama_server change server_child_ only under child_mutex_, and
 * both poll the health check every poll_interval_ms. Ordered tasks go through server_tasks_ and
 * reach the manager only while it is still alive.
 */
#include "services/ollama_manager.h"

#include <charconv>
#include <system_error>
#include <thread>

#include "core/logging.h"

#ifndef TAMBERLY_OLLAMA_RELEASE_URL
// Build settings override this fallback host, which url_of puts in front of the release path.
#define TAMBERLY_OLLAMA_RELEASE_URL "https://github.com"
#endif
#ifndef TAMBERLY_OLLAMA_ARCHIVE_SHA256
#define TAMBERLY_OLLAMA_ARCHIVE_SHA256 ""
#endif

namespace tamberly::services {
namespace {

// The same target that the download and pull files log under, so every manager message shares one
// name.
constexpr std::string_view kLogTarget = "tamberly::services::ollama_manager";

auto log() {
  return core::logger(kLogTarget);
}

// The server's own output, line by line, for whoever needs to see why it misbehaves.
auto server_log() {
  return core::logger("tamberly::services::ollama_server");
}

// Accepts only a whole run of decimal digits that fits in unsigned: "19" gives 19, while "", "1x"
// or a leading sign give nothing.
std::optional<unsigned> parse_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// The architecture is fixed at compile time: an aarch64 build fetches the arm64 archive, and any
// other build fetches the amd64 one.
OllamaRelease OllamaRelease::pinned() {
#if defined(__aarch64__)
  constexpr std::string_view architecture = "arm64";
#else
  constexpr std::string_view architecture = "amd64";
#endif
  return OllamaRelease{.base_url = TAMBERLY_OLLAMA_RELEASE_URL,
                       .archive_name = "ollama-linux-" + std::string(architecture) + ".tar.zst",
                       .archive_sha256 = TAMBERLY_OLLAMA_ARCHIVE_SHA256};
}

std::string OllamaRelease::url_of(std::string_view file) const {
  return base_url + "/ollama/ollama/releases/download/v" + std::string(OLLAMA_VERSION) + "/" + std::string(file);
}

OllamaManagerConfig OllamaManagerConfig::for_app_data(const std::filesystem::path& app_data_dir) {
  OllamaManagerConfig config;
  // Only ollama_dir is set here; every other field keeps the struct's defaults.
  config.ollama_dir = app_data_dir / "ollama";
  return config;
}

std::filesystem::path ollama_version_dir(const std::filesystem::path& ollama_dir) {
  return ollama_dir / OLLAMA_VERSION;
}

std::filesystem::path ollama_binary_path(const std::filesystem::path& ollama_dir) {
  // With ollama_dir "/data/ollama" this is "/data/ollama/0.21.0/bin/ollama". The installed check
  // and the server start both use this same path.
  return ollama_version_dir(ollama_dir) / "bin" / "ollama";
}

std::filesystem::path legacy_binary_path(const std::filesystem::path& ollama_dir) {
  return ollama_dir / "ollama";
}

bool is_binary_installed(const std::filesystem::path& ollama_dir) {
  std::error_code error;
  // An error while checking, such as a permission failure, counts as not installed.
  return std::filesystem::exists(ollama_binary_path(ollama_dir), error);
}

bool has_legacy_ollama_executable(const std::filesystem::path& ollama_dir) {
  std::error_code error;
  // symlink_status makes a dangling symlink at the old path still count as present. An error
  // yields an unknown status, which counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(legacy_binary_path(ollama_dir), error));
}

void remove_legacy_binary(const std::filesystem::path& ollama_dir) {
  const std::filesystem::path legacy = legacy_binary_path(ollama_dir);
  std::error_code error;
  // Uses symlink_status, so a symlink is removed itself and the folder it points to is left alone.
  const auto status = std::filesystem::symlink_status(legacy, error);
  if (error || !std::filesystem::exists(status)) return;
  const bool bundle = std::filesystem::is_directory(status);
  // A folder needs remove_all; a file or a link needs only remove.
  if (bundle) {
    std::filesystem::remove_all(legacy, error);
  } else {
    std::filesystem::remove(legacy, error);
  }
  // Failure is only logged, and the caller carries on regardless.
  if (error) {
    log()->warn("旧 Ollama の削除に失敗（続行）: {} ({})", legacy.string(), error.message());
    return;
  }
  log()->info("旧 Ollama ({}) を削除しました: {}", bundle ? "バンドル" : "バイナリ", legacy.string());
}

bool is_acceptable_server_version(std::string_view version) {
  // Anything after '-' or '+' is dropped, and only the first two fields are compared. "0.19.0-rc1"
  // and "1.0" pass; "0.18.9" and "1" fail.
  version = version.substr(0, version.find_first_of("-+"));
  const auto first_dot = version.find('.');
  if (first_dot == std::string_view::npos) return false;
  const std::string_view rest = version.substr(first_dot + 1);
  const auto major = parse_number(version.substr(0, first_dot));
  const auto minor = parse_number(rest.substr(0, rest.find('.')));
  if (!major || !minor) return false;
  return *major > MIN_SERVER_MAJOR || (*major == MIN_SERVER_MAJOR && *minor >= MIN_SERVER_MINOR);
}

OllamaManager::OllamaManager(OllamaManagerConfig config, core::Runtime& runtime)
    : config_(std::move(config)), runtime_(runtime), server_tasks_(runtime) {}

// Ends only the child this manager started. Unlike stop_ollama_server, it does not wait for the
// port to go quiet.
OllamaManager::~OllamaManager() {
  std::lock_guard lock(child_mutex_);
  if (server_child_) server_child_->terminate(config_.stop_grace_ms);
}

bool OllamaManager::is_server_running() const {
  return external::ollama_health_check(config_.client);
}

std::optional<pid_t> OllamaManager::server_pid() {
  std::lock_guard lock(child_mutex_);
  // A child whose pid is not positive is reported as having no pid.
  if (!server_child_ || server_child_->pid() <= 0) return std::nullopt;
  return server_child_->pid();
}

core::AppResult<void> OllamaManager::ensure_ollama_server() {
  // One caller at a time: two callers that both find no server would otherwise both start one.
  std::lock_guard serial(start_mutex_);
  if (!is_server_running()) return start_server_process();

  // Something answers the health check; its version decides whether to keep it.
  const std::optional<std::string> version = external::get_ollama_version(config_.client);
  if (!version) {
    log()->warn("Ollamaサーバーのバージョン取得に失敗。再起動を試行");
    // This stops only the program's own child. If the server still answers after the pause, it
    // belongs to someone else, and that leads to the error below.
    stop_ollama_server();
    std::this_thread::sleep_for(config_.poll_interval_ms);
    if (is_server_running()) {
      // Someone else's server that answers its health check but not its version: the program can
      // neither use nor replace it, which the caller must hear about.
      constexpr std::string_view text =
          "外部 Ollama サーバーが応答不能状態で稼働中。Ollama を手動で終了してから再試行してください";
      log()->error("{}", text);
      return std::unexpected(core::AppError::OllamaServer(std::string(text)));
    }
    return start_server_process();
  }
  if (is_acceptable_server_version(*version)) {
    log()->info("Ollamaサーバー稼働中 (version={})", *version);
    return {};
  }
  log()->warn("Ollamaサーバーが古いバージョン ({}) で稼働中。Gemma 4 対応のため再起動を試行", *version);
  stop_ollama_server();
  std::this_thread::sleep_for(config_.poll_interval_ms);
  if (is_server_running()) {
    // An old server someone else started keeps serving; the program works with it, less well.
    log()->error(
        "外部起動の Ollama サーバーが古いバージョン ({}) で稼働中。Gemma 4 の指示追従が低下します。Ollama "
        "を手動で終了してからアプリを再起動してください (Windows: タスクマネージャー / macOS: Activity Monitor)",
        *version);
    return {};
  }
  return start_server_process();
}

core::AppResult<void> OllamaManager::start_server_process() {
  // Checked again because a server may have started answering since the caller's last check; in
  // that case it is used as it is.
  if (is_server_running()) return {};
  if (!is_binary_installed(config_.ollama_dir)) {
    return std::unexpected(core::AppError::OllamaServer("Ollamaバイナリがインストールされていません"));
  }
  {
    // A child of ours that is still there but does not answer is ended first: never two servers.
    std::lock_guard lock(child_mutex_);
    if (server_child_) {
      // terminate can wait up to stop_grace_ms while child_mutex_ is held, so server_pid and stop
      // calls wait for it as well.
      server_child_->terminate(config_.stop_grace_ms);
      server_child_.reset();
    }
    platform::ChildProcessOptions options{
        .program = ollama_binary_path(config_.ollama_dir).string(),
        .args = {"serve"},
        .stdout_mode = platform::ChildOutput::Lines,
        .stderr_mode = platform::ChildOutput::Lines,
        .environment = config_.server_environment,
        .on_output_line = [](std::string_view line) { server_log()->debug("{}", line); },
    };
    auto child = platform::ChildProcess::spawn(options);
    if (!child) return std::unexpected(core::AppError::OllamaServer("サーバー起動失敗: " + child.error()));
    server_child_.emplace(std::move(*child));
  }

  // Up to start_checks polls, each after one pause. With the defaults, 20 × 500 ms allows about 10
  // s before giving up.
  for (int check = 0; check < config_.start_checks; ++check) {
    std::this_thread::sleep_for(config_.poll_interval_ms);
    if (is_server_running()) {
      log()->info("Ollamaサーバーが起動しました");
      return {};
    }
  }
  // A server that never answered is of no use and must not linger.
  {
    std::lock_guard lock(child_mutex_);
    // kill_and_reap rather than a graceful terminate, because this process never answered.
    if (server_child_) server_child_->kill_and_reap();
    server_child_.reset();
  }
  return std::unexpected(core::AppError::OllamaServer("サーバーの起動がタイムアウトしました"));
}

void OllamaManager::stop_ollama_server() {
  {
    std::lock_guard lock(child_mutex_);
    // When there is no child of our own, it returns without waiting, so the port of a foreign
    // server is never awaited.
    if (!server_child_) return;
    server_child_->terminate(config_.stop_grace_ms);
    log()->info("Ollamaサーバー (自前 child) を停止しました");
    server_child_.reset();
  }
  // The wait happens outside child_mutex_, so other callers are not held up during the polling.
  wait_for_quiet_port();
}

void OllamaManager::wait_for_quiet_port() const {
  for (int check = 0; check < config_.stop_checks; ++check) {
    // Returns as soon as the port is quiet. After stop_checks polls (defaults 6 × 500 ms, about 3
    // s) it returns anyway, and the caller's next health check decides what to do.
    if (!is_server_running()) return;
    std::this_thread::sleep_for(config_.poll_interval_ms);
  }
}

void OllamaManager::run_in_order(std::string name, std::function<void(ILocalLlmServer&)> task) {
  // Tasks run one after another in post order. Holding the manager weakly means a queued task is
  // silently dropped once the manager is gone; without make_shared the weak pointer is empty and
  // no task ever runs.
  server_tasks_.post(std::move(name), [weak = weak_from_this(), task = std::move(task)] {
    if (const auto self = weak.lock()) task(*self);
  });
}

}  // namespace tamberly::services
