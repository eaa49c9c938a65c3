/*
 * Turns the shortcut status into the JSON the settings window reads, using fixed text for each
 * enum value. It also guards the one shared status with a mutex, so the listener thread can
 * replace the unavailable bindings while other threads read a copy.
 */
#include "shortcut/shortcut_status.h"

#include <nlohmann/json.hpp>

namespace tamberly::shortcut {

std::string_view implementation_text(HotkeyImplementation implementation) {
  switch (implementation) {
    case HotkeyImplementation::Keyhook: return "keyhook";
    case HotkeyImplementation::GlobalShortcut: return "global_shortcut";
    case HotkeyImplementation::NoHotkeys: return "none";
  }
  // Reached only for a value outside the enumerators; it reports the same text as NoHotkeys.
  return "none";
}

std::string_view fallback_reason_text(FallbackReason reason) {
  switch (reason) {
    case FallbackReason::PermissionDenied: return "permission_denied";
    case FallbackReason::ApiFailure: return "api_failure";
    case FallbackReason::Other: return "other";
  }
  return "other";
}

void to_json(nlohmann::ordered_json& json, const ShortcutStatus& status) {
  json = nlohmann::ordered_json::object();
  json["implementation"] = implementation_text(status.implementation);
  json["ptt_supported"] = status.ptt_supported;
  // An empty reason becomes JSON null rather than a missing key, so the object always carries the
  // same four keys.
  json["fallback_reason"] =
      status.fallback_reason ? nlohmann::ordered_json(fallback_reason_text(*status.fallback_reason)) : nullptr;
  auto ids = nlohmann::ordered_json::array();
  for (const BindingId id : status.unavailable_bindings) ids.push_back(binding_id_text(id));
  json["unavailable_bindings"] = std::move(ids);
}

ShortcutStatus ShortcutStatusCell::get() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void ShortcutStatusCell::set(ShortcutStatus status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

void ShortcutStatusCell::set_unavailable_bindings(std::vector<BindingId> ids) {
  std::lock_guard lock(mutex_);
  status_.unavailable_bindings = std::move(ids);
}

}  // namespace tamberly::shortcut
