/*
 * Hosts the program's pages in WebKit views that share one ephemeral web context and one user
 * content manager, with windows kept by label. Pages post JSON messages to the "tamberly" handler.
 * on_script_message parses them, handle_message checks them against the per-run token and the
 * origin, then identifies the calling window by its current address and routes the call to the
 * plugin grant or to the program's commands. Events reach pages as scripts evaluated in every
 * window. alive_ is a shared pointer to this object that the destructor clears, so work queued
 * with run_on_main does nothing once the shell is gone. A web process that ends causes a reload,
 * limited by a per-window PageReloadBudget.
 */
#include "shell/shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core/logging.h"
#include "core/uuid.h"
#include "shell/asset_scheme.h"
#include "shell/host_message.h"
#include "shell/host_script.h"
#include "shell/main_thread.h"
#include "shell/window_operations.h"

namespace tamberly::shell {
namespace {

constexpr std::string_view kLogTarget = "tamberly::shell";
// Must match the detail in the "script-message-with-reply-received::tamberly" signal name
// connected in the constructor.
constexpr const char* kMessageHandler = "tamberly";

// Sends one answer back to the page that asked. WebKit objects are touched on the event-loop
// thread only, so an answer from a worker thread is handed over first. Answers are built in the
// shell's own JavaScript context.
core::CommandReply::Sink webkit_reply_sink(WebKitScriptMessageReply* reply, JSCContext* context) {
  // Holds one reference on each for as long as the answer may still be sent.
  class Target {
   public:
    // Takes its own references here, and the destructor drops them, so the reply and context stay
    // alive until the last copy of the sink goes.
    Target(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~Target() {
      webkit_script_message_reply_unref(reply_);
      g_object_unref(context_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    WebKitScriptMessageReply* reply() const { return reply_; }
    JSCContext* context() const { return context_; }

   private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
  };
  // Shared so that every copy of the returned sink, and any answer queued for the event-loop
  // thread, refers to the same held references.
  auto target = std::make_shared<Target>(reply, context);
  return [target](core::CommandOutcome outcome) {
    auto answer = [target, outcome = std::move(outcome)] {
      // Invalid UTF-8 in the outcome is replaced instead of making dump throw.
      const std::string text =
          core::reply_envelope(outcome).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_from_json(target->context(), text.c_str());
      webkit_script_message_reply_return_value(target->reply(), value);
      g_object_unref(value);
    };
    // On the event-loop thread the answer is sent at once; from any other thread it is queued and
    // sent on a later iteration.
    if (is_main_thread()) {
      answer();
    } else {
      run_on_main(std::move(answer));
    }
  };
}

// Any reason not listed falls through to the generic text after the switch.
std::string_view termination_reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "異常終了";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "メモリ上限超過";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "プログラムからの終了要求";
  }
  return "不明な理由";
}

// Serves both json and ordered_json payloads. For event "x" and payload {"a":1}, it yields a call
// to the delivery function with "x" and {"a":1}, guarded by a check that the function exists, so a
// page that has not defined it ignores the event. The event name is dumped as a JSON string, so
// quotes in it are escaped.
template <typename Json>
std::string event_script(std::string_view event, const Json& payload) {
  const auto dump = [](const auto& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  return fmt::format("window.{0} && window.{0}({1}, {2});", kEventDeliveryFunction, dump(Json(event)), dump(payload));
}

}  // namespace

// token_ is new for each Shell; it is placed in the host script and required back in every message
// by parse_host_message.
Shell::Shell(ShellConfig config, const AssetTable& assets)
    : config_(std::move(config)), assets_(assets), token_(core::new_uuid_v4()), alive_(std::make_shared<Shell*>(this)) {
  // Nothing of the pages is kept on disk: settings and history live in the core.
  context_ = webkit_web_context_new_ephemeral();
  // Two pages of our own, never navigated back or forth: the caches a browser keeps for pages it
  // may show again only cost memory.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Only after the web context: a JavaScript context created earlier leaves every page unloaded.
  reply_context_ = jsc_context_new();
  // The asset scheme is registered before any view is created, so the first load can already
  // resolve the origin's addresses.
  register_asset_scheme(context_, assets_, config_.origin, config_.content_security_policy);

  content_manager_ = webkit_user_content_manager_new();
  // The host script receives the origin, the handler name and the token it must send back.
  const std::string script = host_script({config_.origin.scheme, config_.origin.host, kMessageHandler, token_});
  // Injected into top frames only, at document start, before the page's own scripts run.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, user_script);
  webkit_user_script_unref(user_script);
  // Registered in the default script world, since the world name is null.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, kMessageHandler, nullptr);
  g_signal_connect(content_manager_, "script-message-with-reply-received::tamberly",
                   G_CALLBACK(&Shell::on_script_message), this);

  if (config_.automation == Automation::Allowed) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
    core::logger(kLogTarget)->warn("自動操作 (WebDriver) を許可して起動しました");
  }
}

// alive_ is cleared first so that queued callbacks skip this object; view handlers are
// disconnected before the windows are released, and the GObjects are dropped last.
Shell::~Shell() {
  *alive_ = nullptr;
  // A web process that ends while its views go must not find the shell half destroyed.
  for (const auto& [label, window] : windows_) g_signal_handlers_disconnect_by_data(window->web_view(), this);
  windows_.clear();
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(content_manager_);
  g_object_unref(context_);
  g_object_unref(reply_context_);
}

// Labels are unique: a second window with an existing label is refused before any view is made.
std::expected<WebWindow*, std::string> Shell::create_window(const WindowOptions& options) {
  if (windows_.contains(options.label)) {
    return std::unexpected(fmt::format("a window labelled '{}' already exists", options.label));
  }
  // Every view after the first is related to it and shares its content manager, so both pages
  // live in one web process.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->web_view();
  // Only the first view is created with the web context and the automation flag; later views take
  // these from the view they are related to.
  const gboolean automated = config_.automation == Automation::Allowed ? TRUE : FALSE;
  WebKitWebView* view =
      related != nullptr
          ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content_manager_, nullptr))
          : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_manager_, "is-controlled-by-automation", automated, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated), this);
  if (config_.automation == Automation::Allowed) {
    // A WebDriver session closes its windows when it ends; the program under test ends with it.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       core::logger(kLogTarget)->info("自動操作セッションがウィンドウを閉じました。終了します");
                       static_cast<Shell*>(self)->exit(0);
                     }),
                     this);
  }

  auto window = std::make_unique<WebWindow>(options, view, config_.window_icon);
  window->on_moved([this](WebWindow& moved, PhysicalPosition position) {
    // Move reports go only to the moved window's own page, with its physical position.
    emit_to(moved.label(), kWindowMovedEvent, {{"x", position.x}, {"y", position.y}});
  });
  // Without a handler installed through on_close_request, a close request only hides the window.
  window->on_close_request([this](WebWindow& closing) {
    if (close_handler_) {
      close_handler_(closing);
    } else {
      closing.hide();
    }
  });
  const std::string start_uri = config_.origin.url(options.path);
  webkit_web_view_load_uri(view, start_uri.c_str());
  WebWindow* created = window.get();
  windows_.emplace(options.label, std::move(window));
  // insert_or_assign gives the label a fresh start address and budget.
  page_recoveries_.insert_or_assign(options.label, PageRecovery{start_uri, PageReloadBudget{}});
  return created;
}

// The string_view lookup relies on the map's comparator being transparent; an unknown label gives
// nullptr.
WebWindow* Shell::window(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void Shell::on_close_request(std::function<void(WebWindow&)> handler) {
  close_handler_ = std::move(handler);
}

// Compares whole address strings exactly; it returns nullptr when no window, or more than one
// window, shows that address.
WebWindow* Shell::window_showing(std::string_view uri) const {
  WebWindow* match = nullptr;
  for (const auto& [label, window] : windows_) {
    if (window->current_uri() != uri) continue;
    if (match != nullptr) return nullptr;  // two windows show the same address: ambiguous
    match = window.get();
  }
  return match;
}

// Unparseable JSON becomes a discarded value rather than an exception, and a null text parses as
// null; either way, the name falls back to "(unnamed)" and handle_message refuses it.
gboolean Shell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  char* text = jsc_value_to_json(value, 0);
  nlohmann::json message = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  const std::string name = message.is_object() && message.value("cmd", nlohmann::json()).is_string()
                               ? message["cmd"].get<std::string>()
                               : std::string("(unnamed)");
  shell->handle_message(message, core::CommandReply(name, webkit_reply_sink(reply, shell->reply_context_)));
  // TRUE tells WebKit that the reply object will be answered, which the CommandReply's sink does.
  return TRUE;
}

void Shell::handle_message(const nlohmann::json& message, core::CommandReply reply) {
  auto parsed = parse_host_message(message, token_, config_.origin);
  if (!parsed) {
    core::logger(kLogTarget)->warn("ページからの要求を拒否しました: {}", parsed.error());
    reply.fail(parsed.error());
    return;
  }
  // The caller is identified by the address it reports; two windows showing the same address make
  // the caller unknown, and the call is refused.
  WebWindow* caller = window_showing(parsed->href);
  if (caller == nullptr) {
    core::logger(kLogTarget)->warn("送信元ウィンドウを特定できない要求を拒否しました: {}", parsed->href);
    reply.fail("refused: the calling window is unknown");
    return;
  }
  if (parsed->cmd.starts_with("plugin:")) {
    handle_plugin_operation(*caller, parsed->cmd, parsed->args, reply);
    return;
  }
  const std::string name = parsed->cmd;
  // Commands go to the program when a command handler is set; no handler, or a handler that
  // declines the name, produces the not-found failure.
  if (commands_ == nullptr ||
      !commands_->handle(core::CommandRequest{name, std::move(parsed->args), caller->label()}, reply)) {
    reply.fail(fmt::format("Command {} not found", name));
  }
}

void Shell::handle_plugin_operation(WebWindow& caller, const std::string& operation, const nlohmann::json& args,
                                    core::CommandReply& reply) {
  // The grant check comes before any operation runs, including the event and opener branches
  // below.
  if (auto allowed = check_plugin_call(config_.grant, operation, caller.label(), args); !allowed) {
    core::logger(kLogTarget)->warn("ウィンドウ '{}' からの操作を拒否しました: {}", caller.label(), allowed.error());
    reply.fail(allowed.error());
    return;
  }
  if (operation == "plugin:event|emit") {
    const auto event = args.is_object() ? args.find("event") : args.end();
    if (!args.is_object() || event == args.end() || !event->is_string()) {
      reply.fail(fmt::format("invalid args `event` for command `{}`: expected a string", operation));
      return;
    }
    // A missing payload is sent as null, to every window.
    emit(event->get<std::string>(), args.value("payload", nlohmann::json()));
    reply.ok(nullptr);
    return;
  }
  if (operation == "plugin:opener|open_url") {
    // The grant has checked the address against the addresses pages may open.
    const std::string url = args["url"].get<std::string>();
    GError* error = nullptr;
    // Hands the address to the desktop's default application for it; a failure without a GError
    // still produces a message.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      const std::string text = error != nullptr ? error->message : "no application opens it";
      g_clear_error(&error);
      reply.fail(fmt::format("Failed to open url {}: {}", url, text));
      return;
    }
    reply.ok(nullptr);
    return;
  }
  // Any operation the grant allowed that run_window_operation does not handle is refused as not
  // allowed.
  if (run_window_operation(caller, operation, args, reply)) return;
  reply.fail(fmt::format("{} not allowed", operation));
}

void Shell::emit(std::string_view event, const nlohmann::json& payload) {
  deliver(event_script(event, payload));
}

void Shell::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  deliver(event_script(event, payload));
}

// Calls from other threads are queued with alive_, so a script queued after the shell is destroyed
// is dropped.
void Shell::deliver(std::string script) {
  if (is_main_thread()) {
    deliver_on_main(script);
    return;
  }
  run_on_main([alive = alive_, script = std::move(script)] {
    if (*alive != nullptr) (*alive)->deliver_on_main(script);
  });
}

// Evaluates in the named window directly, with no hand-over to the event-loop thread, and does
// nothing for an unknown label.
void Shell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (WebWindow* target = window(label)) target->evaluate_script(event_script(event, payload));
}

void Shell::deliver_on_main(const std::string& script) {
  for (const auto& [label, window] : windows_) window->evaluate_script(script);
}

// Navigation is allowed only to addresses on the program's origin, and requests for new windows
// are always ignored; FALSE for other decision types leaves them to WebKit's default handling.
gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && shell->config_.origin.contains(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        core::logger(kLogTarget)->warn("外部へのナビゲーションを拒否しました: {}", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config_.application_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Fields sscanf cannot read stay 0: "1.4.2" gives 1, 4, 2, while "2.0" gives 2, 0, 0.
  std::sscanf(shell->config_.application_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_automation_create_view), self);
  core::logger(kLogTarget)->info("自動操作セッションを開始しました");
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // The session drives the main window: the program under test, not a fresh browser tab.
  WebWindow* main = shell->window("main");
  // Without a window labelled "main", nullptr is returned to the session.
  if (main == nullptr) return nullptr;
  main->show();
  return main->web_view();
}

void Shell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<Shell*>(self)->recover_page(view, reason);
}

void Shell::recover_page(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  const auto found =
      std::ranges::find_if(windows_, [view](const auto& entry) { return entry.second->web_view() == view; });
  // A view that belongs to no window, for example one whose window was already removed, is
  // ignored.
  if (found == windows_.end()) return;
  const std::string& label = found->first;
  PageRecovery& recovery = page_recoveries_[label];
  const auto log = core::logger(kLogTarget);
  const std::string ended =
      fmt::format("ウィンドウ '{}' のWebプロセスが終了しました（{}）", label, termination_reason_text(reason));
  // Times come from the configured clock, so the budget's window follows that clock rather than
  // the system's directly.
  if (recovery.budget.on_ending(config_.clock->steady_now()) == AfterEnding::GiveUp) {
    const PageReloadLimit& limit = recovery.budget.limit();
    log->error("{}。{}秒以内に{}回を超えて終了したため、ページを読み込み直しません", ended, limit.period.count(),
               limit.max_endings);
    return;
  }
  log->warn("{}。ページを読み込み直します", ended);
  // Loaded from a later iteration, outside WebKit's emission of the signal.
  run_on_main([alive = alive_, label] {
    if (*alive != nullptr) (*alive)->reload_page(label);
  });
}

void Shell::reload_page(std::string_view label) {
  WebWindow* target = window(label);
  const auto recovery = page_recoveries_.find(label);
  if (target == nullptr || recovery == page_recoveries_.end()) return;
  // The page it showed, or its start when it had none of ours yet.
  const std::string current = target->current_uri();
  // An address outside the origin, or an empty one, falls back to the window's start address.
  const std::string& uri = config_.origin.contains(current) ? current : recovery->second.start_uri;
  webkit_web_view_load_uri(target->web_view(), uri.c_str());
}

int Shell::run() {
  // Blocks until exit's queued call quits the loop; the code stored there is then returned.
  gtk_main();
  return exit_code_;
}

void Shell::exit(int exit_code) {
  // Queued even on the event-loop thread, so the code is stored and the loop quits on a later
  // iteration; nothing happens if the shell has gone by then.
  run_on_main([alive = alive_, exit_code] {
    if (*alive == nullptr) return;
    (*alive)->exit_code_ = exit_code;
    gtk_main_quit();
  });
}

}  // namespace tamberly::shell
