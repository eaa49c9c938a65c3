// What the two hotkey backends share: what they are started with, how a start fails, and the
// handle that keeps a running backend alive.
#pragma once

#include "shortcut/active_hotkeys.h"
#include "shortcut/dictation_port.h"
#include "shortcut/shortcut_status.h"

#include <expected>
#include <memory>
#include <string>

namespace tamberly::shortcut {

// A running backend. Destroying it releases its grabs and stops its thread.
class IHotkeyBackend {
 public:
  virtual ~IHotkeyBackend() = default;
};

struct BackendContext {
  DictationPortPtr dictation;  // where the hotkeys send their start and stop requests
  std::shared_ptr<ActiveHotkeys> bindings;
  std::shared_ptr<ShortcutStatusCell> status;  // the backend keeps its unavailable bindings current
};

struct BackendStartError {
  FallbackReason reason = FallbackReason::ApiFailure;
  std::string message;
};

using BackendStart = std::expected<std::unique_ptr<IHotkeyBackend>, BackendStartError>;

}  // namespace tamberly::shortcut
