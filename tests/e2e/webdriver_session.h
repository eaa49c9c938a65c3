// The real program driven through WebKitWebDriver, as the interface's own end-to-end tests drive
// it: the driver on a free local port starts build/tamberly with --automation, and scripts run in
// the program's pages (window.__host.invoke reaches the running program's dispatcher).
//
// The driver passes its environment and its standard error on to the program. The session, the
// program and the driver are ended when the object goes away.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace tamberly::testing {

class WebDriverSession {
 public:
  // Starts WebKitWebDriver with `environment` (set or replaced in the test's own) and its standard
  // error in `stderr_file`, then a session that starts `binary --automation`. ready() tells whether
  // it did within `timeout`; error() says why not.
  WebDriverSession(const std::filesystem::path& binary,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::filesystem::path& stderr_file, std::chrono::milliseconds timeout);
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  bool ready() const { return !session_id_.empty(); }
  const std::string& error() const { return error_; }

  // Runs `script` in the current window with `arguments`; an asynchronous script gets a callback as
  // its last argument and its value is what it passed to it. The script's value, or the driver's
  // error. Scripts may run for up to `kScriptTimeout`.
  std::expected<nlohmann::json, std::string> execute(const std::string& script, const nlohmann::json& arguments);
  std::expected<nlohmann::json, std::string> execute_async(const std::string& script, const nlohmann::json& arguments);

  // The program the driver started, while it runs.
  std::optional<pid_t> program_pid() const;

  // Ends the session (the program closes with its windows), the program when it stays, and the
  // driver; waits until the program has gone.
  void end();

  static constexpr std::chrono::seconds kScriptTimeout{180};

 private:
  std::expected<nlohmann::json, std::string> request(const std::string& method, const std::string& path,
                                                     const nlohmann::json& body) const;

  std::optional<ChildProcess> driver_;
  int port_ = 0;
  std::string session_id_;
  std::string error_;
};

}  // namespace tamberly::testing
