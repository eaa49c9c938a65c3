/*
 * Probes pages in WebKit web views from the test thread and finds the web processes behind them.
 * ask_page starts an async JavaScript call and iterates the default main context until the
 * callback fills a shared Pending or time runs out. wait_for_page_answer repeats it under one
 * overall deadline. web_processes scans /proc for children of this process running
 * WebKitWebProcess, and kill_web_processes signals them.
 */
#include "web_page_probe.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace tamberly::testing {
namespace {

// What a call has got so far; shared with WebKit's callback, which may come after the caller gave up.
struct Pending {
  bool done = false;
  std::string answer;
};

void on_call_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the heap shared_ptr passed as user data and deletes it on return; the
  // Pending outlives a timed-out ask_page through this copy.
  std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    (*pending)->answer = std::string("error:") + (error != nullptr ? error->message : "no value");
    g_clear_error(&error);
  } else {
    char* text = jsc_value_to_string(value);
    (*pending)->answer = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
  }
  (*pending)->done = true;
}

// The parent's id in /proc/PID/stat: the field after the ")" that ends the command name.
int parent_of(const std::filesystem::path& proc_dir) {
  std::ifstream in(proc_dir / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // rfind, not find: the command name may itself contain ')'; e.g. "12 (a) b) S 7 ..." yields
  // state S and parent 7.
  const auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(end_of_name + 1));
  std::string state;
  int parent = -1;
  // Fields that fail to parse leave parent at -1, which matches no process id.
  fields >> state >> parent;
  return parent;
}

}  // namespace

std::string ask_page(WebKitWebView* view, const std::string& command, std::chrono::milliseconds limit) {
  // The answer travels as text so that any value (and any failure) reads the same way.
  const std::string body =
      "if (!window.__host) return 'error:no host object';"
      "try { return 'ok:' + JSON.stringify(await window.__host.invoke(command, {})); }"
      "catch (e) { return 'error:' + e; }";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "command", "s", command.c_str());
  auto pending = std::make_shared<Pending>();
  // The command reaches the script as its argument `command`; the body runs as an async function,
  // so it can await invoke.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, &on_call_finished,
                                                 new std::shared_ptr<Pending>(pending));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pending->done) {
    if (std::chrono::steady_clock::now() > deadline) return "error:no answer in time";
    // Dispatches ready events without blocking; when none are ready it sleeps 1 ms instead of
    // spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pending->answer;
}

bool wait_for_page_answer(WebKitWebView* view, const std::string& command, const std::string& expected,
                          std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each ask gets only the time left, so one slow answer cannot carry the wait past the overall
    // limit.
    if (left.count() <= 0) return false;
    if (ask_page(view, command, left) == expected) return true;
    // Not loaded yet: let the loading go on before asking again.
    for (int i = 0; i < 20; ++i) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::vector<int> web_processes() {
  std::vector<int> found;
  const int self = static_cast<int>(getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries are processes; others such as "self" are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(entry.path()) != self) continue;
    std::error_code link_error;
    // The link cannot be read for processes that have already exited or that this user may not
    // inspect; those are skipped.
    const auto executable = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (!link_error && executable.filename() == "WebKitWebProcess") found.push_back(std::stoi(name));
  }
  return found;
}

std::vector<int> kill_web_processes() {
  std::vector<int> killed = web_processes();
  // Returns the ids as found before the signals were sent.
  for (const int pid : killed) kill(pid, SIGKILL);
  return killed;
}

}  // namespace tamberly::testing
