#include "platform/x11_desktop_windows.h"

#include "core/logging.h"
#include "platform/process_table.h"
#include "platform/x11_connection.h"

#include <X11/Xatom.h>
#include <glib.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace tamberly::platform {
namespace {

constexpr std::string_view kLogTarget = "tamberly::platform::desktop_windows";

// How deep below a window manager's frame the application's own window is looked for.
constexpr int kMaxFrameDepth = 4;

struct Atoms {
  Atom supporting_wm_check = None;
  Atom active_window = None;
  Atom client_list = None;
  Atom wm_name = None;
  Atom wm_pid = None;
  Atom utf8_string = None;
  Atom wm_state = None;
};

Atoms intern_atoms(const X11Connection& x) {
  return Atoms{
      .supporting_wm_check = x.atom("_NET_SUPPORTING_WM_CHECK"),
      .active_window = x.atom("_NET_ACTIVE_WINDOW"),
      .client_list = x.atom("_NET_CLIENT_LIST"),
      .wm_name = x.atom("_NET_WM_NAME"),
      .wm_pid = x.atom("_NET_WM_PID"),
      .utf8_string = x.atom("UTF8_STRING"),
      .wm_state = x.atom("WM_STATE"),
  };
}

// Titles go on to JSON and logs: a client that sets bytes that are not UTF-8 gets U+FFFD for them.
std::string valid_utf8(const std::string& text) {
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())),
                                                  &g_free);
  return std::string(valid.get());
}

// The window manager's properties can be trusted: its check window exists and points at itself.
bool window_manager_running(const X11Connection& x, const Atoms& atoms) {
  const auto check = x.cardinal_property_value(x.root(), atoms.supporting_wm_check, XA_WINDOW);
  if (!check || *check == None) return false;
  const auto self = x.cardinal_property_value(*check, atoms.supporting_wm_check, XA_WINDOW);
  return self && *self == *check;
}

bool window_exists(const X11Connection& x, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x.display(), window, &attributes) != 0;
}

// The application window inside `top` (a window manager's frame holds it as a descendant): the
// first one, breadth first, that carries WM_STATE; `top` itself when none does.
Window client_below(const X11Connection& x, const Atoms& atoms, Window top) {
  std::deque<std::pair<Window, int>> queue{{top, 0}};
  while (!queue.empty()) {
    const auto [window, depth] = queue.front();
    queue.pop_front();
    if (x.has_property(window, atoms.wm_state)) return window;
    if (depth >= kMaxFrameDepth) continue;
    if (auto children = x.children(window)) {
      for (Window child : *children) queue.emplace_back(child, depth + 1);
    }
  }
  return top;
}

// The application window that holds `window` (the focus can sit in a child window of it): the
// nearest ancestor with WM_STATE, else the application window under its top-level window.
std::optional<Window> client_of(const X11Connection& x, const Atoms& atoms, Window window) {
  for (int steps = 0; steps < 64; ++steps) {
    if (x.has_property(window, atoms.wm_state)) return window;
    const auto parent = x.parent(window);
    if (!parent || *parent == None) return std::nullopt;  // the window is gone
    if (*parent == x.root()) return client_below(x, atoms, window);
    window = *parent;
  }
  return std::nullopt;
}

std::optional<Window> focused_client(const X11Connection& x, const Atoms& atoms) {
  if (window_manager_running(x, atoms)) {
    if (const auto active = x.cardinal_property_value(x.root(), atoms.active_window, XA_WINDOW)) {
      if (*active == None) return std::nullopt;
      if (window_exists(x, *active)) return *active;
      core::logger(kLogTarget)->debug("_NET_ACTIVE_WINDOW のウィンドウが存在しないため、入力フォーカスを使います");
    }
  } else {
    core::logger(kLogTarget)->debug("ウィンドウマネージャーが動作していないため、入力フォーカスを使います");
  }
  Window focus = None;
  int revert_to = 0;
  XGetInputFocus(x.display(), &focus, &revert_to);
  if (focus == None || focus == PointerRoot || focus == x.root()) return std::nullopt;
  return client_of(x, atoms, focus);
}

std::string window_title(const X11Connection& x, const Atoms& atoms, Window window) {
  if (auto name = x.byte_property(window, atoms.wm_name, atoms.utf8_string); name && !name->empty()) {
    return valid_utf8(*name);
  }
  if (auto name = x.text_property(window, XA_WM_NAME)) return valid_utf8(*name);
  return {};
}

std::uint32_t window_pid(const X11Connection& x, const Atoms& atoms, Window window) {
  const auto pid = x.cardinal_property_value(window, atoms.wm_pid, XA_CARDINAL);
  return pid && *pid <= UINT32_MAX ? static_cast<std::uint32_t>(*pid) : 0;
}

std::optional<std::string> window_program(const X11Connection& x, const Atoms& atoms, Window window) {
  if (const std::uint32_t pid = window_pid(x, atoms, window); pid != 0) {
    if (auto name = process_executable_name(pid)) return valid_utf8(*name);
  }
  // No usable process id (a client on another machine, or one that sets none): its class names the
  // program as well as anything can ("firefox", "XTerm").
  if (auto window_class = x.window_class(window)) {
    if (!window_class->class_name.empty()) return valid_utf8(window_class->class_name);
    if (!window_class->instance.empty()) return valid_utf8(window_class->instance);
  }
  return std::nullopt;
}

// Without a window manager's client list: the mapped, managed-looking children of the root window.
std::vector<Window> mapped_top_level_windows(const X11Connection& x, const Atoms& atoms) {
  std::vector<Window> windows;
  const auto children = x.children(x.root());
  if (!children) return windows;
  for (Window child : *children) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.display(), child, &attributes) == 0) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    windows.push_back(client_below(x, atoms, child));
  }
  return windows;
}

}  // namespace

std::optional<ForegroundWindow> X11DesktopWindows::foreground_window() {
  const auto x = X11Connection::open(display_name_);
  if (!x) return std::nullopt;
  const Atoms atoms = intern_atoms(*x);
  const auto window = focused_client(*x, atoms);
  if (!window) return std::nullopt;
  return ForegroundWindow{window_title(*x, atoms, *window), window_program(*x, atoms, *window)};
}

std::vector<TopLevelWindow> X11DesktopWindows::visible_top_level_windows() {
  std::vector<TopLevelWindow> result;
  const auto x = X11Connection::open(display_name_);
  if (!x) return result;
  const Atoms atoms = intern_atoms(*x);
  std::optional<std::vector<unsigned long>> clients;
  if (window_manager_running(*x, atoms)) clients = x->cardinal_property(x->root(), atoms.client_list, XA_WINDOW);
  const std::vector<Window> windows =
      clients ? std::vector<Window>(clients->begin(), clients->end()) : mapped_top_level_windows(*x, atoms);
  result.reserve(windows.size());
  for (Window window : windows) {
    // A window that closed meanwhile reads as untitled and without a process; callers skip those.
    result.push_back(TopLevelWindow{window_title(*x, atoms, window), window_pid(*x, atoms, window)});
  }
  return result;
}

}  // namespace tamberly::platform
