/*
 * Drives the real program for end-to-end tests and observes it from outside. The constructor
 * builds one environment, passed through the network guard and given XDG folders in a temporary
 * home. Both start paths and tamberly-cmd use that environment. start runs the binary directly,
 * while start_with_automation runs it under a WebDriverSession. Progress is read by re-reading the
 * whole log file on each poll, by the tray icon over D-Bus and by the window title through
 * xdotool. invoke works only after start_with_automation, and the destructor stops the program
 * before it checks the guard.
 */
#include "tamberly_program.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_tools.h"

namespace tamberly::testing {
namespace {

// The last line of the start-up.
constexpr std::string_view kStartupComplete = "Tamberly の初期化が完了しました";
// Each state change is logged after this prefix, and lines_after returns what follows it.
constexpr std::string_view kStateChangePrefix = "[tamberly::coordinator][info] 状態遷移: ";
constexpr const char* kMainWindowTitle = "Tamberly";
// Compared verbatim with the gdbus reply, which prints the property as a variant tuple and ends it
// with a newline.
constexpr std::string_view kIdleTrayIcon = "(<'tamberly-tray'>,)\n";
constexpr std::string_view kStateEventPrefix = "[tamberly::coordinator][info] recording-state-changedイベントを発行: ";

// A log file not yet written yields an empty string, so log counts start at zero.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Counts occurrences that do not overlap, because the search resumes after each match: "aa" is
// found twice in "aaaaa", at 0 and 2.
std::size_t occurrences(std::string_view text, std::string_view fragment) {
  std::size_t count = 0;
  for (auto at = text.find(fragment); at != std::string_view::npos; at = text.find(fragment, at + fragment.size())) {
    ++count;
  }
  return count;
}

}  // namespace

// environment_ is built from guard_, so guard_ must stay declared before environment_ in the
// class. The XDG variables are added after the guard has seen the caller's list.
TamberlyProgram::TamberlyProgram(std::vector<std::pair<std::string, std::string>> environment)
    : environment_(guard_.environment(with_local_services(std::move(environment)))), log_file_(home_ / "tamberly.log") {
  // Created before any start, so the program and tamberly-cmd both find existing folders. data_dir
  // adds "tamberly" below the data folder.
  std::filesystem::create_directories(home_ / "data");
  std::filesystem::create_directories(home_ / "config");
  environment_.emplace_back("XDG_DATA_HOME", (home_ / "data").string());
  environment_.emplace_back("XDG_CONFIG_HOME", (home_ / "config").string());
}

// Stopping first means no further connection attempts can arrive after the check. A refused
// attempt becomes a non-fatal test failure here, which is why the guard test expects it from
// program.reset().
TamberlyProgram::~TamberlyProgram() {
  stop();
  guard_.expect_no_attempts("build/tamberly or tamberly-cmd");
}

std::filesystem::path TamberlyProgram::data_dir() const {
  return home_ / "data" / "tamberly";
}

std::filesystem::path TamberlyProgram::config_dir() const {
  return home_ / "config";
}

// Works whether or not the program runs, because it shares only the data folder.
nlohmann::json TamberlyProgram::command(const std::string& name, const nlohmann::json& arguments) const {
  // On standard input, as a user passes the key: it never shows in the process list.
  std::vector<std::string> argv = {"env"};
  // The environment goes through `env` on the command line, so tamberly-cmd sees exactly the
  // program's variables. The trailing "-" makes it read the arguments from standard input.
  for (const auto& [variable, value] : environment_) argv.push_back(variable + "=" + value);
  argv.insert(argv.end(), {(build_dir() / "tamberly-cmd").string(), "--data-dir", data_dir().string(), name, "-"});
  const auto output = run_command_output(argv, arguments.dump());
  auto envelope = nlohmann::json::parse(output.out, nullptr, false);
  // Output that is not JSON (a crash, or text only) becomes a null json, with no exception.
  return envelope.is_discarded() ? nlohmann::json() : envelope;
}

bool TamberlyProgram::start(std::chrono::milliseconds timeout) {
  // A second start replaces the earlier process, so only one instance runs at a time.
  stop();
  // setpriv: the kernel sends SIGKILL to the program when the test process dies without
  // cleaning up (a crash, or ctest's time-out), so no program stays behind holding the hotkeys.
  process_.emplace(std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", (build_dir() / "tamberly").string()},
                   SpawnOptions{.environment = environment_, .stderr_file = log_file_});
  if (!process_->running()) return false;
  // The wait also stops if the process ends, and the final running() check turns an exit during
  // start-up into false, even after the completion line.
  return eventually([&] { return log_count(kStartupComplete) > 0 || process_->ended(); }, timeout) &&
         process_->running();
}

bool TamberlyProgram::start_with_automation(std::chrono::milliseconds timeout) {
  stop();
  // The session waits for the driver and its session itself. Its standard error goes to the same
  // log file, because the driver hands its standard error on to the program.
  session_.emplace(build_dir() / "tamberly", environment_, log_file_, timeout);
  if (!session_->ready()) {
    ADD_FAILURE() << session_->error();
    return false;
  }
  // Ends early when the driver has no child any more, meaning the program exited.
  return eventually([&] { return log_count(kStartupComplete) > 0 || !session_->program_pid(); }, timeout) &&
         session_->program_pid().has_value();
}

bool TamberlyProgram::wait_for_main_window_in_front(std::chrono::milliseconds timeout) const {
  return eventually([] { return active_window_title() == kMainWindowTitle; }, timeout);
}

bool TamberlyProgram::wait_until_idle(std::chrono::milliseconds timeout) const {
  return eventually([&] { return tray_icon_name() == kIdleTrayIcon; }, timeout);
}

std::string TamberlyProgram::tray_icon_name() const {
  const auto program_pid = pid();
  if (!program_pid) return {};
  // The tray item lives on the program's own connection to the session bus.
  const auto icon_of = [](const std::string& connection) {
    // Asks for the StatusNotifierItem IconName property at the tray object path. A failed call
    // yields an empty string, so that connection is skipped.
    auto answer = run_command_output({"gdbus", "call", "--session", "--timeout", "2", "--dest", connection,
                                      "--object-path", "/org/ayatana/NotificationItem/main_tray", "--method",
                                      "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconName"});
    return answer.status == 0 ? answer.out : std::string();
  };
  const auto names = run_command_output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
  std::istringstream lines(names.out);
  for (std::string line; std::getline(lines, line);) {
    // Only unique names such as ":1.42" have a quote directly before a colon, so well-known names
    // are skipped. A reply line `string ":1.42"` gives the name ":1.42".
    const auto open = line.find("\":");
    if (open == std::string::npos) continue;
    const std::string name = line.substr(open + 1, line.rfind('"') - open - 1);
    const auto pid = run_command_output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                         "string:" + name});
    // The reply ends with "uint32 <pid>\n". Matching the blank and the newline stops pid 12 from
    // matching 412 or 123.
    if (!pid.out.ends_with(" " + std::to_string(*program_pid) + "\n")) continue;
    if (auto icon = icon_of(name); !icon.empty()) return icon;
  }
  return {};
}

void TamberlyProgram::stop() {
  // Resetting the session ends the WebDriver session and waits for the program to go.
  if (process_) process_->stop();
  process_.reset();
  session_.reset();
}

std::optional<pid_t> TamberlyProgram::pid() const {
  // The direct process wins while it runs. Otherwise the pid comes from the driver's child, which
  // can be absent.
  if (process_ && process_->running()) return process_->pid();
  if (session_) return session_->program_pid();
  return std::nullopt;
}

nlohmann::json TamberlyProgram::invoke(const std::string& name, const nlohmann::json& arguments) {
  // Gives a null json, not an envelope, when the program was not started with automation.
  if (!session_) return nullptr;
  // The page keeps the answer under a number of its own, and the test reads it from there: a read of
  // what the page holds can be asked again when the driver fails to carry an answer back (under
  // load WebKitWebDriver now and then answers a script with an empty "unknown error"), while the
  // command itself runs exactly once.
  const int call = next_call_++;
  // The script returns null at once without waiting on the promise. The result lands in
  // __testAnswers[call] later, and the stored value is always an object, so null in the poll below
  // means still pending.
  const auto started = session_->execute(R"(
    const [call, name, args] = arguments;
    window.__testAnswers = window.__testAnswers || {};
    window.__host.invoke(name, args).then(
      (value) => (window.__testAnswers[call] = { ok: true, value: value === undefined ? null : value }),
      (error) => (window.__testAnswers[call] = { ok: false, error: String(error) }));
    return null;
  )",
                                         nlohmann::json::array({call, name, arguments}));
  // Failures are given the same envelope shape as the program's own errors, so callers check "ok"
  // either way.
  if (!started) return {{"ok", false}, {"error", "WebDriver: " + started.error()}};
  nlohmann::json answer;
  std::string last_error;
  const bool answered = eventually(
      [&] {
        const auto held = session_->execute("return (window.__testAnswers || {})[arguments[0]] ?? null;",
                                            nlohmann::json::array({call}));
        if (!held) {
          // A failed read is retried until the time-out; only the last driver error is reported.
          last_error = held.error();
          return false;
        }
        if (held->is_null()) return false;
        answer = *held;
        return true;
      },
      WebDriverSession::kScriptTimeout);
  if (!answered) return {{"ok", false}, {"error", "WebDriver: no answer: " + last_error}};
  return answer;
}

std::string TamberlyProgram::log() const {
  return read_all(log_file_);
}

std::size_t TamberlyProgram::log_count(std::string_view fragment) const {
  return occurrences(log(), fragment);
}

bool TamberlyProgram::wait_for_log(std::string_view fragment, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
  return eventually([&] { return log_count(fragment) >= count; }, timeout);
}

std::vector<std::string> TamberlyProgram::lines_after(std::string_view prefix) const {
  std::vector<std::string> rests;
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    // Takes the rest after the first occurrence on each line: a line "…[info] 状態遷移: Idle →
    // Recording" gives "Idle → Recording".
    if (const auto at = line.find(prefix); at != std::string::npos) rests.push_back(line.substr(at + prefix.size()));
  }
  return rests;
}

std::vector<std::string> TamberlyProgram::state_changes() const {
  return lines_after(kStateChangePrefix);
}

std::vector<std::string> TamberlyProgram::recording_state_events() const {
  return lines_after(kStateEventPrefix);
}

bool press_keys(const std::string& keys) {
  // --clearmodifiers releases modifiers the test desktop holds down during the keystrokes, so they
  // do not mix into the combination.
  return run_command({"xdotool", "key", "--clearmodifiers", keys}) == 0;
}

std::string active_window_title() {
  auto output = run_command_output({"xdotool", "getactivewindow", "getwindowname"});
  // A failed xdotool call (for example with no active window) gives an empty title.
  if (output.status != 0) return {};
  while (!output.out.empty() && output.out.back() == '\n') output.out.pop_back();
  return output.out;
}

}  // namespace tamberly::testing
