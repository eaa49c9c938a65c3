/*
 * Lets the caller wait until the focused window's client answers a _NET_WM_PING, sleeping a fixed
 * delay when it cannot be pinged. The constructor picks the target once. It walks from the input
 * focus up through the ancestors to the first one whose WM_PROTOCOLS lists the ping, then selects
 * substructure events on the root so the answer reaches this connection. Each wait() pings again.
 * A target that vanishes or stays silent is dropped, so every later wait only sleeps.
 */
#include "platform/x11_focus_barrier.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <thread>

#include "core/logging.h"

namespace tamberly::platform {
namespace {

// False when the window has no WM_PROTOCOLS or is gone.
bool answers_pings(X11Connection& x, Window window) {
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(x.display(), window, &protocols, &count)) return false;
  const Atom ping = x.atom("_NET_WM_PING");
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == ping;
  XFree(protocols);
  return found;
}

}  // namespace

X11FocusBarrier::X11FocusBarrier(X11Connection& connection, std::chrono::milliseconds fallback_delay,
                                 std::chrono::milliseconds ping_timeout)
    : x_(connection), fallback_delay_(fallback_delay), ping_timeout_(ping_timeout) {
  Display* display = x_.display();
  Window window = None;
  int revert_to = 0;
  XGetInputFocus(display, &window, &revert_to);
  // The focus may sit on a child of the application's top-level window; the protocols live there.
  while (window != None && window != PointerRoot && window != x_.root()) {
    if (answers_pings(x_, window)) {
      target_ = window;
      break;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed XQueryTree ends the walk; so does reaching None, PointerRoot or the root, and
    // target_ then stays None.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  x_.sync();  // the window may vanish while we look
  // The answer goes to the root window.
  if (target_ != None) XSelectInput(display, x_.root(), SubstructureNotifyMask);
}

void X11FocusBarrier::wait() {
  // The sleep covers both cases: no target, or a ping that failed.
  if (target_ != None && ping()) return;
  std::this_thread::sleep_for(fallback_delay_);
}

bool X11FocusBarrier::ping() {
  Display* display = x_.display();
  // Masked to 31 bits so the token stays a non-negative long, and an answer can be matched to this
  // ping alone.
  const long token = static_cast<long>(random_() & 0x7fffffff);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target_;
  event.xclient.message_type = x_.atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(x_.atom("_NET_WM_PING"));
  event.xclient.data.l[1] = token;
  event.xclient.data.l[2] = static_cast<long>(target_);
  XSendEvent(display, target_, False, NoEventMask, &event);
  if (x_.sync()) {
    target_ = None;  // the window is gone
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + ping_timeout_;
  for (;;) {
    // Every other event is read and dropped, including answers to earlier pings whose token
    // differs.
    while (XPending(display) > 0) {
      XEvent answer{};
      XNextEvent(display, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == x_.atom("WM_PROTOCOLS") &&
          static_cast<Atom>(answer.xclient.data.l[0]) == x_.atom("_NET_WM_PING") && answer.xclient.data.l[1] == token)
        return true;
    }
    // Time left in milliseconds; for example, with a 200 ms timeout and 150 ms gone, poll waits at
    // most 50 ms.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || x_.broken()) break;
    // Blocks on the connection's socket until data arrives or the time left runs out; XPending
    // then reads it on the next pass.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  core::logger("tamberly::platform::x11")->debug("フォーカス中のウィンドウが ping に応答しません");
  // A silent window is not pinged again; each later wait() sleeps fallback_delay_.
  target_ = None;
  return false;
}

}  // namespace tamberly::platform
