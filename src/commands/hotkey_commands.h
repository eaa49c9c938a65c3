// The settings window's hotkey commands: show the two bindings, change or reset one, suspend and
// resume one while the user records a new combination, and tell which hotkey backend runs.
//
// A change is validated, checked against the other binding, grabbed by the running backend, stored
// (both settings of the binding in one transaction) and only then put live, so the live bindings
// never differ from what was saved. A combination that cannot be grabbed (another program holds it)
// is refused and the old binding stays grabbed and in force.
// A refused change is no command error: it answers a BindingResponse with `success` false. The
// bodies log to `tamberly::commands::hotkey_commands`.
#pragma once

#include "db/database.h"
#include "models/settings.h"
#include "shortcut/active_hotkeys.h"
#include "shortcut/shortcut_status.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::commands {

// The refusal texts, in the order the checks run.
inline constexpr std::string_view kInvalidBindingIdText = "無効なバインディングIDです: {}";
inline constexpr std::string_view kInvalidKeyText = "無効なキーです: {}";
inline constexpr std::string_view kModifierRequiredText = "修飾キーが必要です";
inline constexpr std::string_view kInvalidModifierText = "無効な修飾キーが含まれています";
inline constexpr std::string_view kCombinationInUseText = "このキーの組み合わせは既に使用されています";
// After the checks above, the running backend tries to grab the combination.
inline constexpr std::string_view kCombinationHeldElsewhereText =
    "このキーの組み合わせは他のアプリケーションが使用しています";
inline constexpr std::string_view kKeyNotOnKeyboardText = "このキーはキーボードにありません";
inline constexpr std::string_view kCombinationNotGrabbedText = "このキーの組み合わせを登録できません: {}";

// get_hotkey_bindings: {"toggle": HotkeyBinding, "ptt": HotkeyBinding}.
struct HotkeyBindings {
  models::HotkeyBinding toggle;
  models::HotkeyBinding ptt;
};
void to_json(nlohmann::ordered_json& json, const HotkeyBindings& bindings);

// change_hotkey_binding: id, key, modifiers.
struct ChangeHotkeyBindingArgs {
  std::string id;
  std::string key;
  std::vector<std::string> modifiers;
};

// reset_hotkey_binding, suspend_hotkey_binding, resume_hotkey_binding: id.
struct ResetHotkeyBindingArgs {
  std::string id;
};
struct SuspendHotkeyBindingArgs {
  std::string id;
};
struct ResumeHotkeyBindingArgs {
  std::string id;
};

// The stored bindings, names as stored (not checked against the key tables): a missing or unreadable
// key gives the default key; a missing modifier list the default list, an unreadable one the empty
// list. What is shown can thus differ from the live binding, which fell back to the defaults.
std::expected<HotkeyBindings, std::string> get_hotkey_bindings(db::Database& database);

// Validates, checks the other binding (same main key and same modifier keys, in any order, count as
// taken), has the running backend grab the combination (ActiveHotkeys::claim), stores and puts the
// binding live with its suspension cleared. A database failure fails the command with SQLite's
// message, and then nothing is stored and the live binding is unchanged.
std::expected<models::BindingResponse, std::string> apply_binding(db::Database& database,
                                                                  shortcut::ActiveHotkeys& bindings,
                                                                  std::string_view id, std::string_view key,
                                                                  const std::vector<std::string>& modifiers);

std::expected<models::BindingResponse, std::string> change_hotkey_binding(db::Database& database,
                                                                          shortcut::ActiveHotkeys& bindings,
                                                                          const ChangeHotkeyBindingArgs& args);

// apply_binding with the binding's default combination ("toggle": Space, any other id: KeyA; both
// with Ctrl+Shift). An invalid id is refused by apply_binding.
std::expected<models::BindingResponse, std::string> reset_hotkey_binding(db::Database& database,
                                                                         shortcut::ActiveHotkeys& bindings,
                                                                         const ResetHotkeyBindingArgs& args);

// Silences the binding until it is resumed or changed (a flag, not a counter). An invalid id fails
// the command with "無効なバインディングIDです: {}".
std::expected<void, std::string> suspend_hotkey_binding(shortcut::ActiveHotkeys& bindings,
                                                        const SuspendHotkeyBindingArgs& args);
std::expected<void, std::string> resume_hotkey_binding(shortcut::ActiveHotkeys& bindings,
                                                       const ResumeHotkeyBindingArgs& args);

// The status as it is now (the backend in use and the bindings another program holds).
std::expected<shortcut::ShortcutStatus, std::string> get_shortcut_status(const shortcut::ShortcutStatusCell& status);

// Nothing to open on this platform: no key grab here needs an accessibility permission.
std::expected<void, std::string> open_accessibility_settings();

}  // namespace tamberly::commands
