// The second half of the start-up: tray, widget window, the two global hotkeys, whether the main
// window shows, the closing records of the start-up and the update check. Log target `tamberly`.
#pragma once

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "coordinator/app_state.h"
#include "db/connection.h"
#include "db/database.h"
#include "platform/secret_store.h"
#include "shell/tray_host.h"
#include "shortcut/hotkeys.h"

namespace tamberly::app {

// Minimized: in the taskbar, not on the screen.
enum class MainWindowAtStart { Hidden, Minimized, Shown };

struct FirstVisibility {
  MainWindowAtStart window = MainWindowAtStart::Shown;
  std::string_view log_record;  // written at info level; empty: none
};

// First match wins: started by the autostart entry -> hidden; no OpenAI key -> shown (the user has
// to set one up); start_minimized -> hidden; otherwise shown. Without a tray host a hidden window
// could only be reached through the widget's menu, so it starts minimized instead (same record).
FirstVisibility decide_first_visibility(LaunchKind launch, bool has_openai_api_key, bool start_minimized,
                                        shell::TrayHost tray_host);

// Written once at start (as a warning) when the desktop has no tray host.
inline constexpr std::string_view kNoTrayHostRecord =
    "タスクトレイが見つかりません。メインウィンドウは非表示にせず最小化します";

// Whether the credential store gives an OpenAI key; every failure counts as none.
bool has_openai_api_key(platform::ISecretStore& secrets);

// What the first visibility of the main window needs to know from other processes: the credential
// store and the session bus. Each answer is a round trip to a daemon (more when the keyring daemon
// has to be started first), so the start-up asks them on a thread of their own as soon as it begins
// and takes the answers when it decides.
struct SessionAnswers {
  bool has_openai_api_key = false;
  bool status_notifier_watcher = false;  // shell::status_notifier_watcher_present
};
std::future<SessionAnswers> ask_session_in_background(std::shared_ptr<platform::ISecretStore> secrets);

// The stored value text of `key`; nothing when absent or unreadable.
std::optional<std::string> get_optional_setting(db::Connection& connection, std::string_view key);

// The four stored hotkey texts: a key name is taken when it is stored as a JSON string, a modifier
// list as stored (its parsing is the hotkeys' business); each falls back to its default.
shortcut::HotkeyTexts read_hotkey_texts(db::Connection& connection);

// Runs the steps. Only a failure to create the tray ends the start-up (with its text). The main
// window is shown (or not) as early as its decision allows: the hotkeys are grabbed and the tray
// menu gets its microphones (listed on another thread meanwhile) after it, and the closing records
// come last.
std::expected<void, std::string> init_ui_and_hotkeys(App& app, const coordinator::AppState& app_state,
                                                     db::Database& database, std::future<SessionAnswers> session);

}  // namespace tamberly::app
