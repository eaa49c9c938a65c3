// Grabbing the keys of bindings on an X connection, shared by both backends: plans each binding's
// modifier states, grabs them, and keeps the status's list of bindings that cannot be grabbed current,
// logging each binding when it becomes unavailable or available again.
#pragma once

#include "shortcut/active_hotkeys.h"
#include "shortcut/shortcut_status.h"
#include "shortcut/x_key_grabber.h"

#include <spdlog/logger.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tamberly::shortcut {

struct BindingToGrab {
  BindingId id = BindingId::Toggle;
  std::vector<KeyCode> modifiers;
  KeyCode key;
};

class BindingGrabs {
 public:
  BindingGrabs(XKeyGrabber& grabber, std::shared_ptr<ShortcutStatusCell> status, std::shared_ptr<spdlog::logger> log)
      : grabber_(grabber), status_(std::move(status)), log_(std::move(log)) {}

  struct Refusal {
    BindingId id = BindingId::Toggle;
    std::string reason;
  };

  // Makes the grabs exactly those of `bindings`; answers those that could not be grabbed, and why.
  std::vector<Refusal> apply(const std::vector<BindingToGrab>& bindings);

  // Grabs `binding`'s own combination now, beside the grabs of the last apply, and holds it until
  // the next apply (which keeps it when it asks for it). The status is left to that apply.
  std::expected<void, GrabRefusal> claim(const BindingToGrab& binding);

  // True while a binding could not be grabbed (worth trying again later).
  bool any_unavailable() const { return !unavailable_.empty(); }

 private:
  XKeyGrabber& grabber_;
  std::shared_ptr<ShortcutStatusCell> status_;
  std::shared_ptr<spdlog::logger> log_;
  std::vector<BindingId> unavailable_;
};

}  // namespace tamberly::shortcut
