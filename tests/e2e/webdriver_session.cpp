#include "webdriver_session.h"

#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "desktop_tools.h"
#include "fake_http_server.h"

namespace tamberly::testing {
namespace {

using namespace std::chrono_literals;

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const auto end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) continue;
    std::istringstream rest(text.substr(end_of_name + 2));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// True while `pid` runs: a process that has ended but is not reaped yet counts as gone.
bool process_exists(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto end_of_name = text.rfind(')');
  return end_of_name != std::string::npos && end_of_name + 2 < text.size() && text[end_of_name + 2] != 'Z';
}

}  // namespace

WebDriverSession::WebDriverSession(const std::filesystem::path& binary,
                                   const std::vector<std::pair<std::string, std::string>>& environment,
                                   const std::filesystem::path& stderr_file, std::chrono::milliseconds timeout) {
  // The free port is only free when asked: another process may take it before the driver does,
  // and then the driver ends at once. A few ports are tried.
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    const int port = unused_local_port();
    // setpriv: the kernel ends the driver when the test process dies without cleaning up.
    driver_.emplace(
        std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", "WebKitWebDriver", "--port=" + std::to_string(port)},
        SpawnOptions{.environment = environment, .stderr_file = stderr_file});
    port_ = port;
    const bool answering = driver_->running() && eventually(
                                                     [&] {
                                                       if (driver_->ended()) return true;
                                                       return request("GET", "/status", nullptr).has_value();
                                                     },
                                                     timeout);
    if (!answering || !driver_->running()) {
      error_ = "WebKitWebDriver did not answer on port " + std::to_string(port);
      driver_.reset();
      port_ = 0;
    }
  }
  if (port_ == 0) return;

  const nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"browserName", "tamberly"},
          {"webkitgtk:browserOptions", {{"binary", binary.string()}, {"args", {"--automation"}}}}}}}}};
  auto created = request("POST", "/session", capabilities);
  if (!created) {
    error_ = "no session: " + created.error();
    return;
  }
  session_id_ = created->value("sessionId", "");
  if (session_id_.empty()) {
    error_ = "no session id in " + created->dump();
    return;
  }
  const auto script_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kScriptTimeout).count();
  if (auto set = request("POST", "/session/" + session_id_ + "/timeouts", {{"script", script_ms}}); !set) {
    error_ = "the script time-out was not taken: " + set.error();
    end();
  }
}

WebDriverSession::~WebDriverSession() {
  end();
}

std::expected<nlohmann::json, std::string> WebDriverSession::request(const std::string& method, const std::string& path,
                                                                     const nlohmann::json& body) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5s);
  // A script may run up to its own time-out; the driver answers then at the latest.
  client.set_read_timeout(kScriptTimeout + 30s);
  httplib::Result result = method == "GET"      ? client.Get(path)
                           : method == "DELETE" ? client.Delete(path)
                                                : client.Post(path, body.dump(), "application/json");
  if (!result) return std::unexpected(httplib::to_string(result.error()));
  const auto answer = nlohmann::json::parse(result->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("value")) {
    return std::unexpected("HTTP " + std::to_string(result->status) + ": " + result->body);
  }
  if (result->status != 200) {
    const auto& value = answer["value"];
    return std::unexpected(value.value("error", std::string("error")) + ": " + value.value("message", std::string()));
  }
  return answer["value"];
}

std::expected<nlohmann::json, std::string> WebDriverSession::execute(const std::string& script,
                                                                     const nlohmann::json& arguments) {
  if (!ready()) return std::unexpected("no session: " + error_);
  return request("POST", "/session/" + session_id_ + "/execute/sync", {{"script", script}, {"args", arguments}});
}

std::expected<nlohmann::json, std::string> WebDriverSession::execute_async(const std::string& script,
                                                                           const nlohmann::json& arguments) {
  if (!ready()) return std::unexpected("no session: " + error_);
  return request("POST", "/session/" + session_id_ + "/execute/async", {{"script", script}, {"args", arguments}});
}

std::optional<pid_t> WebDriverSession::program_pid() const {
  if (!driver_ || !driver_->running()) return std::nullopt;
  // setpriv has become WebKitWebDriver (it execs it): the driver's children are the program.
  const auto children = children_of(driver_->pid());
  if (children.empty()) return std::nullopt;
  return children.front();
}

void WebDriverSession::end() {
  const std::optional<pid_t> program = program_pid();
  if (!session_id_.empty()) {
    // Ending the session closes the windows, and the program ends with them.
    (void)request("DELETE", "/session/" + session_id_, nullptr);
    session_id_.clear();
  }
  if (program && !eventually([&] { return !process_exists(*program); }, 10s)) {
    ::kill(*program, SIGTERM);
    if (!eventually([&] { return !process_exists(*program); }, 10s)) ::kill(*program, SIGKILL);
  }
  driver_.reset();
  // The program is the driver's child: once the driver has reaped it or gone, it is gone too.
  if (program) eventually([&] { return !process_exists(*program); }, 10s);
}

}  // namespace tamberly::testing
