/*
 * Wraps a private X connection that passively grabs keys on the root window and hands their events
 * to one listener. open sets detectable auto-repeat, creates an eventfd for waking and caches the
 * keymap. set_grabs and hold turn keysyms into keycodes through that cache and record every grab
 * that succeeded in `held`. wait, next_key_event and key_of serve the loop that reads events. A
 * MappingNotify seen in next_key_event reloads the cache and raises a flag, which
 * take_mapping_changed hands to the caller once so that it grabs anew.
 */
#include "shortcut/x_key_grabber.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace tamberly::shortcut {
namespace {

// The identity of a key as the tables know it: the lower-case form of a letter, and AltGr (which
// many layouts put on the right Alt key) as the right Alt key.
KeySym normalise(KeySym keysym) {
  if (keysym == XK_ISO_Level3_Shift) return XK_Alt_R;
  KeySym lower = keysym;
  KeySym upper = keysym;
  // XConvertCase fills in both case forms and only the lower one is kept, so a keymap entry of 'A'
  // and a binding on 'a' compare equal.
  XConvertCase(keysym, &lower, &upper);
  return lower;
}

// The index is left at 0 here; set_grabs overwrites it with the request's position, while hold
// keeps 0.
GrabFailure x_error_failure(std::uint8_t code) {
  if (code == XCB_ACCESS) return {0, "the key combination is held by another X client", GrabRefusalKind::HeldElsewhere};
  return {0, fmt::format("X error {}", code), GrabRefusalKind::Other};
}

GrabFailure no_such_key(std::size_t index) {
  return {index, "the keyboard has no such key", GrabRefusalKind::NoSuchKey};
}

}  // namespace

struct XKeyGrabber::Impl {
  Display* display = nullptr;
  Window root = 0;
  int wake_fd = -1;
  int min_keycode = 8;
  std::vector<KeySym> level0;  // by keycode - min_keycode
  std::vector<KeySym> level1;
  ModifierMap modifiers;
  // Mirrors the server: an entry is added only after its grab succeeded and is removed when it is
  // ungrabbed, so set_grabs and hold never resend a grab that is already held.
  std::set<std::pair<std::uint8_t, std::uint16_t>> held;  // (keycode, mask) grabbed now
  std::map<std::uint8_t, KeyCode> main_keys;              // keycodes grabbed as main keys
  bool mapping_changed = false;

  ~Impl() {
    if (wake_fd >= 0) ::close(wake_fd);
    if (display != nullptr) XCloseDisplay(display);  // releases every grab of this connection
  }

  void load_mapping() {
    int min = 0;
    int max = 0;
    XDisplayKeycodes(display, &min, &max);
    min_keycode = min;
    int per_keycode = 0;
    // Fetches every keycode in one request. The reply holds per_keycode symbols for each keycode,
    // row after row, so keycode min+i starts at syms[i*per_keycode]; with min 8 and 4 per keycode,
    // keycode 10 reads syms[8] and syms[9].
    KeySym* syms = XGetKeyboardMapping(display, static_cast<::KeyCode>(min), max - min + 1, &per_keycode);
    level0.assign(static_cast<std::size_t>(max - min + 1), NoSymbol);
    level1.assign(level0.size(), NoSymbol);
    if (syms != nullptr) {
      for (std::size_t i = 0; i < level0.size(); ++i) {
        if (per_keycode > 0) level0[i] = normalise(syms[i * static_cast<std::size_t>(per_keycode)]);
        if (per_keycode > 1) level1[i] = normalise(syms[i * static_cast<std::size_t>(per_keycode) + 1]);
      }
      XFree(syms);
    }

    modifiers = ModifierMap{};
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
      for (int bit = 0; bit < 8; ++bit) {
        for (int j = 0; j < map->max_keypermod; ++j) {
          // The modifier map has 8 rows of max_keypermod keycodes, and row `bit` gives mask
          // 1<<bit, so a key in row 3 adds 0x8. Empty slots hold keycode 0, which lies below
          // min_keycode and therefore maps to NoSymbol.
          const unsigned keycode = map->modifiermap[bit * map->max_keypermod + j];
          const KeySym keysym = keysym_of(keycode);
          const auto mask = static_cast<std::uint16_t>(1u << bit);
          const KeyCode key{static_cast<std::uint32_t>(keysym)};
          if (is_modifier_key(key)) modifiers.key_bits[key] |= mask;
          if (keysym == XK_Num_Lock) modifiers.num_lock_bits |= mask;
        }
      }
      XFreeModifiermap(map);
    }
  }

  KeySym keysym_of(unsigned keycode) const {
    if (keycode < static_cast<unsigned>(min_keycode)) return NoSymbol;
    const std::size_t index = keycode - static_cast<unsigned>(min_keycode);
    return index < level0.size() ? level0[index] : NoSymbol;
  }

  // The keycodes whose unshifted symbol is `key`; failing that, those with it on the shifted level
  // (the digits of layouts that put punctuation first).
  std::vector<std::uint8_t> keycodes_for(KeyCode key) const {
    std::vector<std::uint8_t> found;
    // Level 1 is searched only when level 0 found nothing. Every keycode that carries the symbol
    // is kept, so a symbol found on two keys is grabbed on both.
    for (const auto* level : {&level0, &level1}) {
      for (std::size_t i = 0; i < level->size(); ++i) {
        if ((*level)[i] == key.keysym) found.push_back(static_cast<std::uint8_t>(min_keycode + static_cast<int>(i)));
      }
      if (!found.empty()) break;
    }
    return found;
  }

  xcb_connection_t* xcb() const { return XGetXCBConnection(display); }

  xcb_void_cookie_t send_grab(std::pair<std::uint8_t, std::uint16_t> grab) const {
    // With owner_events 0 the grabbed events go to this connection only; the async modes keep the
    // keyboard flowing instead of freezing it.
    return xcb_grab_key_checked(xcb(), /*owner_events=*/0, static_cast<xcb_window_t>(root), grab.second, grab.first,
                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }

  // Empty when the grab holds, else why not.
  std::optional<GrabFailure> check(xcb_void_cookie_t cookie) const {
    // Blocks until the server answers that one request; XCB allocates the error reply, which is
    // freed here once its code has been read.
    xcb_generic_error_t* error = xcb_request_check(xcb(), cookie);
    if (error == nullptr) return std::nullopt;
    const std::uint8_t code = error->error_code;
    std::free(error);
    return x_error_failure(code);
  }
};

XKeyGrabber::XKeyGrabber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XKeyGrabber::~XKeyGrabber() = default;

std::expected<std::unique_ptr<XKeyGrabber>, std::string> XKeyGrabber::open(AutoRepeat auto_repeat) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(nullptr);
  if (impl->display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return std::unexpected(fmt::format("cannot open the X display \"{}\"", name == nullptr ? "" : name));
  }
  if (auto_repeat == AutoRepeat::Detectable) {
    // Set on the connection that grabs: without it a held key sends a release before every repeat,
    // which would end a push-to-talk recording while the key is still down.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(impl->display, True, &supported);
    if (!supported) return std::unexpected("the X server cannot report held keys without repeated releases (XKB)");
  }
  // Non-blocking, so that neither wake nor the read in wait can block on the counter.
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return std::unexpected(fmt::format("eventfd: {}", std::strerror(errno)));
  impl->root = DefaultRootWindow(impl->display);
  impl->load_mapping();
  return std::unique_ptr<XKeyGrabber>(new XKeyGrabber(std::move(impl)));
}

std::vector<GrabFailure> XKeyGrabber::set_grabs(const std::vector<GrabRequest>& requests) {
  Impl& x = *impl_;
  std::vector<GrabFailure> failures;
  std::set<std::pair<std::uint8_t, std::uint16_t>> desired;
  // main_keys is rebuilt from nothing for the new requests, while held is kept so that unchanged
  // grabs are not sent again.
  x.main_keys.clear();

  for (std::size_t i = 0; i < requests.size(); ++i) {
    const GrabRequest& request = requests[i];
    const auto keycodes = x.keycodes_for(request.key);
    // A key missing from the keymap and a request without masks both count as no such key.
    if (keycodes.empty() || request.masks.empty()) {
      failures.push_back(no_such_key(i));
      continue;
    }
    // The binding's own combination decides: if another client has it, the binding takes nothing.
    const std::pair primary{keycodes.front(), request.masks.front()};
    // The primary combination is sent and checked on its own, so its refusal is known before any
    // other grab of this request is added to desired.
    if (!x.held.contains(primary)) {
      if (auto refused = x.check(x.send_grab(primary))) {
        refused->index = i;
        failures.push_back(std::move(*refused));
        continue;
      }
      x.held.insert(primary);
    }
    for (const auto keycode : keycodes) {
      x.main_keys[keycode] = request.key;
      for (const auto mask : request.masks) desired.insert({keycode, mask});
    }
  }

  // Checked like the grabs: an unchecked request's error would reach Xlib's process-wide handler.
  std::vector<xcb_void_cookie_t> released;
  // Every held grab that is no longer desired is ungrabbed, including one that hold added and no
  // request asks for again.
  for (auto it = x.held.begin(); it != x.held.end();) {
    if (desired.contains(*it)) {
      ++it;
      continue;
    }
    released.push_back(xcb_ungrab_key_checked(x.xcb(), it->first, static_cast<xcb_window_t>(x.root), it->second));
    it = x.held.erase(it);
  }
  for (const auto cookie : released) (void)x.check(cookie);

  // The remaining combinations in one round trip; one that another client holds is left to it.
  std::vector<std::pair<std::pair<std::uint8_t, std::uint16_t>, xcb_void_cookie_t>> pending;
  for (const auto& grab : desired) {
    // Every grab is sent before any of them is checked, so the server answers the whole batch in
    // one round trip rather than one round trip per grab.
    if (!x.held.contains(grab)) pending.emplace_back(grab, x.send_grab(grab));
  }
  for (const auto& [grab, cookie] : pending) {
    // A refused extra combination is simply not recorded in held; it is not reported as a failure
    // and is sent again at the next set_grabs.
    if (!x.check(cookie)) x.held.insert(grab);
  }
  xcb_flush(x.xcb());
  return failures;
}

std::optional<GrabFailure> XKeyGrabber::hold(const GrabRequest& request) {
  Impl& x = *impl_;
  const auto keycodes = x.keycodes_for(request.key);
  // Follows the same rules as the primary step of set_grabs but leaves main_keys untouched, so
  // key_of maps this keycode by its keysym unless a set_grabs has bound it.
  if (keycodes.empty() || request.masks.empty()) return no_such_key(0);
  const std::pair primary{keycodes.front(), request.masks.front()};
  if (x.held.contains(primary)) return std::nullopt;
  if (auto refused = x.check(x.send_grab(primary))) return refused;
  x.held.insert(primary);
  return std::nullopt;
}

WaitResult XKeyGrabber::wait(std::chrono::milliseconds timeout) {
  Impl& x = *impl_;
  // Events that Xlib has already read into its queue would not make the socket readable again, so
  // they are reported before polling.
  if (XPending(x.display) > 0) return WaitResult::Events;
  pollfd fds[2] = {{ConnectionNumber(x.display), POLLIN, 0}, {x.wake_fd, POLLIN, 0}};
  const int timeout_ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
  const int ready = ::poll(fds, 2, timeout_ms);
  if (ready <= 0) return WaitResult::Timeout;
  if (fds[1].revents & POLLIN) {
    std::uint64_t count = 0;
    // Reading resets the eventfd counter, so several wakes before one wait produce a single Woken.
    [[maybe_unused]] const auto got = ::read(x.wake_fd, &count, sizeof count);
    return WaitResult::Woken;
  }
  return WaitResult::Events;
}

void XKeyGrabber::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(impl_->wake_fd, &one, sizeof one);
}

std::optional<XKeyEvent> XKeyGrabber::next_key_event() {
  Impl& x = *impl_;
  // Non-key events are consumed in this loop, so one call can drain several of them before it
  // reaches a key event or empties the queue.
  while (XPending(x.display) > 0) {
    XEvent event;
    XNextEvent(x.display, &event);
    if (event.type == KeyPress || event.type == KeyRelease) {
      return XKeyEvent{event.type == KeyPress, static_cast<std::uint8_t>(event.xkey.keycode),
                       static_cast<std::uint16_t>(event.xkey.state), static_cast<std::uint64_t>(event.xkey.time)};
    }
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      x.load_mapping();
      x.mapping_changed = true;
    }
  }
  return std::nullopt;
}

bool XKeyGrabber::take_mapping_changed() {
  return std::exchange(impl_->mapping_changed, false);
}

const ModifierMap& XKeyGrabber::modifier_map() const {
  return impl_->modifiers;
}

KeyCode XKeyGrabber::key_of(std::uint8_t keycode) const {
  if (const auto it = impl_->main_keys.find(keycode); it != impl_->main_keys.end()) return it->second;
  return KeyCode{static_cast<std::uint32_t>(impl_->keysym_of(keycode))};
}

}  // namespace tamberly::shortcut
