// The desktop's windows on X11, read through the window manager's EWMH properties.
//
// The foreground window is the one in _NET_ACTIVE_WINDOW; its title is _NET_WM_NAME (else WM_NAME
// in whatever encoding it has), its program the file name of /proc/PID/exe for the _NET_WM_PID it
// carries (else its WM_CLASS class). The window manager's properties are trusted only while the
// window manager runs: a dead one leaves a stale _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST behind, so
// its _NET_SUPPORTING_WM_CHECK window is checked first, and without a live window manager the focus
// (XGetInputFocus) and the mapped children of the root window are used instead.
//
// Each call opens its own connection to the X server and closes it again, so an object may be used
// from any thread and keeps no X state between calls.
#pragma once

#include "platform/desktop_windows.h"

#include <string>

namespace tamberly::platform {

class X11DesktopWindows final : public IForegroundWindow, public ITopLevelWindows {
 public:
  // `display_name` as for XOpenDisplay; empty: $DISPLAY.
  explicit X11DesktopWindows(std::string display_name = {}) : display_name_(std::move(display_name)) {}

  std::optional<ForegroundWindow> foreground_window() override;
  std::vector<TopLevelWindow> visible_top_level_windows() override;

 private:
  std::string display_name_;
};

}  // namespace tamberly::platform
