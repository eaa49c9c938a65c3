// Waits until the application that has the keyboard focus has handled every event sent to it so
// far. X11 has no direct way to ask; the EWMH ping serves: a client answers _NET_WM_PING when it
// reaches it in its event queue, so the answer means everything before it was handled. GTK, Qt and
// the browsers answer pings; for an application that does not, a fixed delay stands in.
//
// Typing through remapped keys needs this: an application reads a key with the key map it has when
// it gets to the key, and a busy one may get there long after the key map was changed again.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <random>

#include "platform/x11_connection.h"

namespace tamberly::platform {

class X11FocusBarrier {
 public:
  // Finds the focused application's window now. `fallback_delay` is waited instead of a ping when it
  // does not answer pings; a ping unanswered for `ping_timeout` turns pings off for this barrier.
  X11FocusBarrier(X11Connection& connection, std::chrono::milliseconds fallback_delay,
                  std::chrono::milliseconds ping_timeout = std::chrono::seconds(3));

  void wait();

 private:
  bool ping();

  X11Connection& x_;
  const std::chrono::milliseconds fallback_delay_;
  const std::chrono::milliseconds ping_timeout_;
  Window target_ = None;  // the focused top-level window that answers pings, or None
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace tamberly::platform
