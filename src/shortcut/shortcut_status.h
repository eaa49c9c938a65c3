// Which hotkey backend runs and what it can do, as the settings window learns it from
// get_shortcut_status. It crosses the command boundary with snake_case keys:
//
//   {"implementation": "keyhook", "ptt_supported": true, "fallback_reason": null,
//    "unavailable_bindings": []}
//
// The status tells what is really in force: "none" when neither backend could start, and the ids of
// the bindings whose key combination another program holds, so the interface can say why a hotkey
// does nothing.
#pragma once

#include "shortcut/active_hotkeys.h"

#include <nlohmann/json_fwd.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::shortcut {

enum class HotkeyImplementation {
  Keyhook,         // "keyhook": the key-grab listener, both hotkeys
  GlobalShortcut,  // "global_shortcut": the fallback, toggle hotkey only
  NoHotkeys,       // "none": no backend could start; no hotkey works for this run
};

// Why the primary backend is not in use. This platform produces "api_failure" (the backend could not
// start) and "other" (it did not report back in time); "permission_denied" belongs to platforms whose
// key hooks need an accessibility permission.
enum class FallbackReason { PermissionDenied, ApiFailure, Other };

std::string_view implementation_text(HotkeyImplementation implementation);
std::string_view fallback_reason_text(FallbackReason reason);

struct ShortcutStatus {
  HotkeyImplementation implementation = HotkeyImplementation::NoHotkeys;
  bool ptt_supported = false;
  std::optional<FallbackReason> fallback_reason;
  std::vector<BindingId> unavailable_bindings;  // taken by another program, toggle before ptt

  friend bool operator==(const ShortcutStatus&, const ShortcutStatus&) = default;
};

void to_json(nlohmann::ordered_json& json, const ShortcutStatus& status);

// The shared, current status. The backend in use updates the unavailable bindings whenever it
// (re)grabs keys; everything else is fixed at start. Thread-safe.
class ShortcutStatusCell {
 public:
  explicit ShortcutStatusCell(ShortcutStatus status = {}) : status_(std::move(status)) {}
  ShortcutStatusCell(const ShortcutStatusCell&) = delete;
  ShortcutStatusCell& operator=(const ShortcutStatusCell&) = delete;

  ShortcutStatus get() const;
  void set(ShortcutStatus status);
  void set_unavailable_bindings(std::vector<BindingId> ids);

 private:
  mutable std::mutex mutex_;
  ShortcutStatus status_;
};

}  // namespace tamberly::shortcut
