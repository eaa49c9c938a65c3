// The real program as a new user meets it: build/tamberly started in fresh XDG data and config
// folders inside the test desktop, its log (standard error) kept in a file the test reads, and
// build/tamberly-cmd for the commands the interface would send against the same data folder.
// Both run under the network guard with every outside service at this machine (network_guard.h):
// when either tried to reach another host, the test fails as the object goes away. Started with
// automation, the program runs under WebKitWebDriver and commands are invoked in its own page.
//
// The program is ended by its PID when the object goes away (SIGTERM, SIGKILL after two seconds),
// and it is started so that the kernel ends it too if the test process dies first.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.h"
#include "network_guard.h"
#include "test_env.h"
#include "webdriver_session.h"

namespace tamberly::testing {

class TamberlyProgram {
 public:
  // `environment`: further variables for the program and tamberly-cmd (e.g. the OpenAI address of
  // a fake service).
  explicit TamberlyProgram(std::vector<std::pair<std::string, std::string>> environment = {});
  ~TamberlyProgram();
  TamberlyProgram(const TamberlyProgram&) = delete;
  TamberlyProgram& operator=(const TamberlyProgram&) = delete;

  // $XDG_DATA_HOME/tamberly: the database, the logs and the models.
  std::filesystem::path data_dir() const;
  // $XDG_CONFIG_HOME: where the autostart entry goes.
  std::filesystem::path config_dir() const;

  // One command through tamberly-cmd on the program's data folder: the answer's envelope
  // ({"ok":true,"value":…} or {"ok":false,"error":…}); null when the tool gave no envelope.
  nlohmann::json command(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) const;

  // Starts the program and waits until it logs the end of its start-up; false when it does not
  // within `timeout` (or ends first).
  bool start(std::chrono::milliseconds timeout);
  // The same through WebKitWebDriver with --automation (webdriver_session.h).
  bool start_with_automation(std::chrono::milliseconds timeout);
  // Ends it (SIGTERM, as at logout, or the end of the WebDriver session); nothing when it does not run.
  void stop();
  // Its process id while it runs.
  std::optional<pid_t> pid() const;
  // What the network guard refused the program and tamberly-cmd so far.
  const NetworkGuard& network_guard() const { return guard_; }

  // One command invoked in the running program's page, as the interface sends it
  // (window.__host.invoke; needs start_with_automation): the answer's envelope.
  nlohmann::json invoke(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object());
  // The WebDriver session of a program started with automation, for scripts of the test's own.
  WebDriverSession* session() { return session_ ? &*session_ : nullptr; }

  // Waits until the main window that the start shows is in front; false after `timeout`. The start
  // logs its end before the window manager has mapped the window, so a window the test opens in
  // between would lose the focus to it.
  bool wait_for_main_window_in_front(std::chrono::milliseconds timeout) const;

  // Waits until the program is idle again after a dictation (its tray icon no longer shows a
  // recording or its processing); false after `timeout`.
  bool wait_until_idle(std::chrono::milliseconds timeout) const;

  // Its log so far.
  std::string log() const;
  // How often `fragment` occurs in the log.
  std::size_t log_count(std::string_view fragment) const;
  // Waits until `fragment` occurs at least `occurrences` times; false after `timeout`.
  bool wait_for_log(std::string_view fragment, std::size_t occurrences, std::chrono::milliseconds timeout) const;
  // The recording-state changes it logged, in order, in their log form ("Idle → Recording", …).
  std::vector<std::string> state_changes() const;
  // The states it announced with "recording-state-changed" and logged, in order ("Recording", …).
  std::vector<std::string> recording_state_events() const;

 private:
  // What follows `prefix` on each log line that holds it.
  std::vector<std::string> lines_after(std::string_view prefix) const;
  // The icon its tray item shows now, as a tray host reads it over D-Bus; empty when it has none.
  std::string tray_icon_name() const;

  TempDir home_;
  NetworkGuard guard_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::filesystem::path log_file_;
  std::optional<ChildProcess> process_;
  std::optional<WebDriverSession> session_;
  // The number of the next command invoked in the page (the page keeps each answer under it).
  int next_call_ = 0;
};

// Presses keys as a user would (`xdotool key`, e.g. "ctrl+shift+space"); false when xdotool failed.
bool press_keys(const std::string& keys);

// The title of the window that has the focus now (empty when none).
std::string active_window_title();

}  // namespace tamberly::testing
