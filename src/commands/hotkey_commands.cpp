/*
 * Carries out the hotkey commands on three things: the stored settings, the live ActiveHotkeys
 * pair, and the backend grab made by ActiveHotkeys::claim. Settings are read through
 * database.read() and written under database.lock(); the live pair is reached only through its
 * read and write callbacks. Change and reset share apply_binding, which runs every step under the
 * bindings' change mutex: text checks, a collision test against the other binding, the grab, a
 * transactional save of key and modifiers, and only then the live write. Suspend and resume only
 * flip a flag in the live pair and store nothing.
 */
#include "commands/hotkey_commands.h"

#include "core/logging.h"
#include "services/settings_service.h"
#include "shortcut/key_names.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <set>

namespace tamberly::commands {
namespace {

constexpr std::string_view kLogTarget = "tamberly::commands::hotkey_commands";

struct SettingKeys {
  std::string_view key;
  std::string_view modifiers;
};

// Any id other than Toggle maps to the ptt settings; the only caller passes an id already checked
// by binding_id_from_text.
SettingKeys setting_keys(shortcut::BindingId id) {
  if (id == shortcut::BindingId::Toggle) return {"toggle_hotkey_key", "toggle_hotkey_modifiers"};
  return {"ptt_hotkey_key", "ptt_hotkey_modifiers"};
}

// The names of a stored modifier list; an unreadable text, or a list holding anything but texts,
// gives the empty list.
std::vector<std::string> modifier_names(std::string_view json_text) {
  const auto parsed = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> names;
  for (const auto& item : parsed) {
    // A single non-text item drops the whole list: ["Ctrl", 3] gives [], not ["Ctrl"].
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

// The names in list notation for the log: ["Ctrl", "Shift"].
std::string list_notation(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += nlohmann::json(names[i]).dump();
  }
  return text + "]";
}

// Both settings of a binding, or neither.
std::expected<void, std::string> store_binding(db::Connection& connection, const SettingKeys& keys,
                                               std::string_view key, const std::vector<std::string>& modifiers) {
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so no other writer can come between the two
  // saves; a failed BEGIN returns before anything is saved.
  if (auto begun = connection.execute_batch("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error().message);
  auto stored = services::save_setting(connection, keys.key, nlohmann::json(key).dump());
  // The modifier save runs only if the key save succeeded; both values are stored as JSON text, a
  // quoted key name and an array of names.
  if (stored) stored = services::save_setting(connection, keys.modifiers, nlohmann::json(modifiers).dump());
  if (stored) {
    if (auto committed = connection.execute_batch("COMMIT"); !committed)
      stored = std::unexpected(committed.error().message);
  }
  if (!stored) {
    // ROLLBACK is sent only while a transaction is still open, and its own failure is ignored, so
    // the caller sees the first error.
    if (connection.in_transaction()) (void)connection.execute_batch("ROLLBACK");
    return stored;
  }
  return {};
}

std::expected<void, std::string> set_suspended(shortcut::ActiveHotkeys& bindings, std::string_view id_text,
                                               bool suspended) {
  const auto id = shortcut::binding_id_from_text(id_text);
  // The id is checked here as well, because suspend and resume receive it straight from the web
  // interface.
  if (!id) return std::unexpected(fmt::format(fmt::runtime(kInvalidBindingIdText), id_text));
  bindings.write([&](shortcut::BindingPair& pair) { pair[*id].suspended = suspended; });
  const auto log = core::logger(kLogTarget);
  if (suspended) {
    log->info("ホットキーバインディングを一時無効化: {}", id_text);
  } else {
    log->info("ホットキーバインディングを再登録: {}", id_text);
  }
  return {};
}

// Maps a backend refusal to the text the web interface shows; only the Other kind carries the
// backend's own reason.
std::string refusal_text(const shortcut::GrabRefusal& refusal) {
  switch (refusal.kind) {
    case shortcut::GrabRefusalKind::HeldElsewhere: return std::string(kCombinationHeldElsewhereText);
    case shortcut::GrabRefusalKind::NoSuchKey: return std::string(kKeyNotOnKeyboardText);
    case shortcut::GrabRefusalKind::Other: break;
  }
  return fmt::format(fmt::runtime(kCombinationNotGrabbedText), refusal.reason);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const HotkeyBindings& bindings) {
  json = nlohmann::ordered_json::object();
  json["toggle"] = bindings.toggle;
  json["ptt"] = bindings.ptt;
}

std::expected<HotkeyBindings, std::string> get_hotkey_bindings(db::Database& database) {
  const models::Settings defaults;
  auto reader = database.read();
  const auto read = [&](std::string_view key) -> std::optional<std::string> {
    auto stored = services::get_setting(*reader, key);
    // A setting that cannot be read is treated like a missing one, so a read failure shows the
    // defaults instead of failing the command.
    if (!stored) return std::nullopt;
    return *stored;
  };
  const auto key_name = [&](std::string_view key, const std::string& fallback) {
    const auto stored = read(key);
    if (!stored) return fallback;
    const auto parsed = nlohmann::json::parse(*stored, nullptr, /*allow_exceptions=*/false);
    // A stored value that is valid JSON but not a string, such as 42, also falls back to the
    // default key.
    return parsed.is_string() ? parsed.get<std::string>() : fallback;
  };
  const auto modifiers = [&](std::string_view key, const std::string& fallback) {
    // A missing list falls back to the default's JSON text, which is then parsed the same way as a
    // stored list.
    return modifier_names(read(key).value_or(fallback));
  };

  HotkeyBindings bindings;
  bindings.toggle.key = key_name("toggle_hotkey_key", defaults.toggle_hotkey_key);
  bindings.toggle.modifiers = modifiers("toggle_hotkey_modifiers", defaults.toggle_hotkey_modifiers);
  bindings.ptt.key = key_name("ptt_hotkey_key", defaults.ptt_hotkey_key);
  bindings.ptt.modifiers = modifiers("ptt_hotkey_modifiers", defaults.ptt_hotkey_modifiers);
  return bindings;
}

std::expected<models::BindingResponse, std::string> apply_binding(db::Database& database,
                                                                  shortcut::ActiveHotkeys& bindings,
                                                                  std::string_view id_text, std::string_view key,
                                                                  const std::vector<std::string>& modifiers) {
  using models::BindingResponse;
  const auto id = shortcut::binding_id_from_text(id_text);
  // Checks stop at the first failure, so with an unknown id a bad key is never reported.
  if (!id) return BindingResponse::refused(fmt::format(fmt::runtime(kInvalidBindingIdText), id_text));
  const auto main_key = shortcut::key_from_name(key);
  if (!main_key) return BindingResponse::refused(fmt::format(fmt::runtime(kInvalidKeyText), key));
  if (modifiers.empty()) return BindingResponse::refused(std::string(kModifierRequiredText));
  std::vector<shortcut::KeyCode> modifier_keys;
  for (const auto& name : modifiers) {
    // A name modifier_from_name does not know is skipped here, so two names that yield one code
    // fail the size comparison below.
    if (auto modifier = shortcut::modifier_from_name(name)) modifier_keys.push_back(*modifier);
  }
  if (modifier_keys.size() != modifiers.size()) return BindingResponse::refused(std::string(kInvalidModifierText));

  // The check, the grab, the save and the replacement run as one step: no other change can take the same
  // combination in between. The key listener is not held up by it; it only waits for the short
  // write lock at the end.
  std::lock_guard change(bindings.change_mutex());
  // Only the other binding is compared, and modifiers are compared as sets: Shift+Ctrl+Space
  // collides with Ctrl+Shift+Space, and Ctrl+Ctrl counts as Ctrl. Giving the same id its current
  // combination again is not taken.
  const bool taken = bindings.read([&](const shortcut::BindingPair& pair) {
    const shortcut::LiveBinding& other = pair[shortcut::other_binding(*id)];
    const std::set<shortcut::KeyCode> other_modifiers(other.modifiers.begin(), other.modifiers.end());
    const std::set<shortcut::KeyCode> new_modifiers(modifier_keys.begin(), modifier_keys.end());
    return other.key == *main_key && other_modifiers == new_modifiers;
  });
  if (taken) return BindingResponse::refused(std::string(kCombinationInUseText));

  // suspended is false, so a change also ends a suspension begun while the user recorded a
  // combination.
  const shortcut::LiveBinding binding{modifier_keys, *main_key, /*suspended=*/false};
  // The grab happens before anything is saved, so a combination the backend refuses leaves both
  // storage and the live pair untouched.
  if (auto claimed = bindings.claim(*id, binding); !claimed) {
    core::logger(kLogTarget)
        ->warn("ホットキーバインディングの変更を拒否: {} = {}+{}: {}", id_text, list_notation(modifiers), key,
               claimed.error().reason);
    return BindingResponse::refused(refusal_text(claimed.error()));
  }

  {
    // The database lock is held only in this inner scope, for the store, and is released before
    // the live write below.
    auto guard = database.lock();
    if (auto stored = store_binding(*guard, setting_keys(*id), key, modifiers); !stored) {
      // Lets the backend drop the grab the claim made: the bindings stay as they were.
      bindings.write([](shortcut::BindingPair&) {});
      return std::unexpected(std::move(stored.error()));
    }
  }
  // Runs after the database scope has closed, so the live write never waits on the database lock.
  bindings.write([&](shortcut::BindingPair& pair) { pair[*id] = binding; });
  core::logger(kLogTarget)->info("ホットキーバインディングを変更: {} = {}+{}", id_text, list_notation(modifiers), key);
  return BindingResponse::accepted(models::HotkeyBinding{std::string(key), modifiers});
}

std::expected<models::BindingResponse, std::string> change_hotkey_binding(db::Database& database,
                                                                          shortcut::ActiveHotkeys& bindings,
                                                                          const ChangeHotkeyBindingArgs& args) {
  return apply_binding(database, bindings, args.id, args.key, args.modifiers);
}

std::expected<models::BindingResponse, std::string> reset_hotkey_binding(db::Database& database,
                                                                         shortcut::ActiveHotkeys& bindings,
                                                                         const ResetHotkeyBindingArgs& args) {
  const models::Settings defaults;
  // An id such as "bogus" takes the ptt defaults here, and apply_binding then refuses it on its
  // id.
  const bool toggle = args.id == shortcut::kToggleBindingId;
  const std::string& key = toggle ? defaults.toggle_hotkey_key : defaults.ptt_hotkey_key;
  const auto modifiers = modifier_names(toggle ? defaults.toggle_hotkey_modifiers : defaults.ptt_hotkey_modifiers);
  return apply_binding(database, bindings, args.id, key, modifiers);
}

std::expected<void, std::string> suspend_hotkey_binding(shortcut::ActiveHotkeys& bindings,
                                                        const SuspendHotkeyBindingArgs& args) {
  return set_suspended(bindings, args.id, true);
}

std::expected<void, std::string> resume_hotkey_binding(shortcut::ActiveHotkeys& bindings,
                                                       const ResumeHotkeyBindingArgs& args) {
  return set_suspended(bindings, args.id, false);
}

std::expected<shortcut::ShortcutStatus, std::string> get_shortcut_status(const shortcut::ShortcutStatusCell& status) {
  return status.get();
}

std::expected<void, std::string> open_accessibility_settings() {
  return {};
}

}  // namespace tamberly::commands
