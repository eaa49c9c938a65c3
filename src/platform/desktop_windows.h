// What the program may ask of the desktop's windows: which application is in front, and which
// top-level windows are open. Domain code uses these interfaces; X11DesktopWindows is the real one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::platform {

// The window in front: its title and the file name of its program.
struct ForegroundWindow {
  std::string title;                        // empty when the window has none
  std::optional<std::string> process_name;  // e.g. "firefox"; none when it cannot be told
};

class IForegroundWindow {
 public:
  virtual ~IForegroundWindow() = default;
  // The window that has the keyboard focus; none when no window has it.
  virtual std::optional<ForegroundWindow> foreground_window() = 0;
};

// One top-level window of an application.
struct TopLevelWindow {
  std::string title;      // possibly empty
  std::uint32_t pid = 0;  // the owning process; 0 when unknown
};

class ITopLevelWindows {
 public:
  virtual ~ITopLevelWindows() = default;
  // The visible top-level windows of the applications (minimised ones included, hidden ones not), in
  // the order the desktop lists them.
  virtual std::vector<TopLevelWindow> visible_top_level_windows() = 0;
};

}  // namespace tamberly::platform
