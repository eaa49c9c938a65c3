// The X11 layer of the hotkeys: one X connection of its own, passive key grabs on the root window,
// and the key events that the grabs deliver.
//
// A grab that another client already holds fails with BadAccess. Xlib would hand that error to the
// process-wide error handler, whose default ends the process; grabs are therefore made as checked XCB
// requests on the same connection, so every failure comes back to the caller that asked.
//
// Thread-safety: open() may run on any thread; afterwards one thread at a time uses the object.
// wake() may be called from any thread at any time.
#pragma once

#include "shortcut/grab_plan.h"
#include "shortcut/grab_refusal.h"
#include "shortcut/key_names.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::shortcut {

// How held keys repeat on this connection.
enum class AutoRepeat {
  Detectable,  // a held key sends repeated presses and one release at the end (XKB); required
  Plain,       // X's default: a release before every repeated press
};

// One main key with the modifier states to grab it under (see plan_grab_masks).
struct GrabRequest {
  KeyCode key;
  std::vector<std::uint16_t> masks;
};

struct GrabFailure {
  std::size_t index = 0;  // into the requests given to set_grabs
  std::string reason;     // e.g. "the key combination is held by another X client"
  GrabRefusalKind kind = GrabRefusalKind::Other;
};

struct XKeyEvent {
  bool press = false;
  std::uint8_t keycode = 0;
  std::uint16_t state = 0;  // modifier state just before the event
  std::uint64_t time_ms = 0;
};

enum class WaitResult { Events, Woken, Timeout };

class XKeyGrabber {
 public:
  // Connects to $DISPLAY. With AutoRepeat::Detectable, fails when the server cannot provide it.
  static std::expected<std::unique_ptr<XKeyGrabber>, std::string> open(AutoRepeat auto_repeat);
  ~XKeyGrabber();
  XKeyGrabber(const XKeyGrabber&) = delete;
  XKeyGrabber& operator=(const XKeyGrabber&) = delete;

  // Makes the held grabs exactly those of `requests`. A request whose key the keyboard lacks, or whose
  // first combination another client holds, gets none of its grabs and is listed in the answer; for
  // the others a further combination that cannot be grabbed is left out quietly.
  std::vector<GrabFailure> set_grabs(const std::vector<GrabRequest>& requests);

  // Grabs the request's own combination (its first mask) beside the grabs held now and keeps it
  // until the next set_grabs, which keeps it only when asked for it again. Nothing when it holds
  // (also when it was held already), else why not (`index` 0).
  std::optional<GrabFailure> hold(const GrabRequest& request);

  // Waits until an X event is queued, wake() is called, or the timeout passes (negative: no timeout).
  WaitResult wait(std::chrono::milliseconds timeout);
  void wake();

  // The next queued key event, without waiting; other events are handled here (keyboard mapping
  // changes) or dropped.
  std::optional<XKeyEvent> next_key_event();

  // True once after the server's keyboard or modifier mapping changed: the caller should grab anew.
  bool take_mapping_changed();

  const ModifierMap& modifier_map() const;
  // The key a keycode stands for: the main key it was grabbed for, else its unshifted keysym.
  KeyCode key_of(std::uint8_t keycode) const;

 private:
  struct Impl;
  explicit XKeyGrabber(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamberly::shortcut
