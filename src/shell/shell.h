// Our desktop shell: the GTK event loop, the windows with their web views, the embedded interface
// under the program's own scheme, the command channel from the pages and the events to them.
//
//   gtk_init(...);                               // on the thread that will run the loop
//   shell::Shell shell(config, assets);
//   shell.set_command_handler(&handler);
//   shell.create_window({.label = "main", .path = "/", ...});
//   int code = shell.run();                     // until shell.exit(code)
//
// Construct, create windows and run on one thread, the event-loop thread. emit() and exit() may
// be called from any thread.
//
// When a window's web process ends (a crash, WebKit's own abort, the memory limit, a kill), the
// ending is logged with its reason and the window's page is loaded again, so that it reads its
// state afresh; a page whose process ends more than 3 times within 60 s is left alone, and the log
// says so.
#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/command_handler.h"
#include "core/event_sink.h"
#include "shell/asset_table.h"
#include "shell/origin.h"
#include "shell/page_reload_budget.h"
#include "shell/plugin_grant.h"
#include "shell/web_window.h"

namespace tamberly::shell {

enum class Automation { Off, Allowed };

struct ShellConfig {
  std::string application_name = "tamberly";
  std::string application_version = "0.0.0";  // "major.minor.patch"
  Origin origin;
  std::string content_security_policy;  // sent with every HTML document
  WindowIcon window_icon;               // both windows
  PluginGrant grant;                    // the platform operations pages may ask for; none by default
  // Allowed only for end-to-end tests: lets WebKitWebDriver control the program.
  Automation automation = Automation::Off;
  // Counts the endings of a window's web process against the reload limit.
  std::shared_ptr<const core::IClock> clock = std::make_shared<core::SystemClock>();
};

class Shell final : public core::IEventSink {
 public:
  // `assets` must outlive the shell.
  Shell(ShellConfig config, const AssetTable& assets);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Where the program's commands go; without a handler every command is "not found". The handler
  // must outlive the shell.
  void set_command_handler(core::ICommandHandler* commands) { commands_ = commands; }

  // Creates a window at `options.path` on the program's origin. Fails when the label is taken.
  std::expected<WebWindow*, std::string> create_window(const WindowOptions& options);
  WebWindow* window(std::string_view label) const;

  // Called on the event-loop thread for every close request (instead of closing the window).
  void on_close_request(std::function<void(WebWindow&)> handler);

  // Sends `event` with `payload` to every window. Any thread; never blocks.
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override;
  // Sends `event` to the window labelled `label` only. Event-loop thread.
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);

  // Runs the event loop until exit() and returns the exit code that was asked for.
  int run();
  // Asks the loop to end with `exit_code`. Any thread.
  void exit(int exit_code);

 private:
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);

  void handle_message(const nlohmann::json& message, core::CommandReply reply);
  void handle_plugin_operation(WebWindow& caller, const std::string& operation, const nlohmann::json& args,
                               core::CommandReply& reply);
  WebWindow* window_showing(std::string_view uri) const;
  void recover_page(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
  void reload_page(std::string_view label);
  // Runs the event script in every window, from any thread.
  void deliver(std::string script);
  void deliver_on_main(const std::string& script);

  ShellConfig config_;
  const AssetTable& assets_;
  core::ICommandHandler* commands_ = nullptr;
  std::string token_;
  JSCContext* reply_context_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  // Per window label: where its page starts, and how often it may still be brought back.
  struct PageRecovery {
    std::string start_uri;
    PageReloadBudget budget;
  };
  std::map<std::string, PageRecovery, std::less<>> page_recoveries_;
  std::function<void(WebWindow&)> close_handler_;
  int exit_code_ = 0;
  // Lets callbacks queued to the event loop notice that the shell is gone.
  std::shared_ptr<Shell*> alive_;
};

}  // namespace tamberly::shell
