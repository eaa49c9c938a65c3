// What the coordinator needs of the tray: setting its image again after each state change.
#pragma once

namespace tamberly::coordinator {

class ITrayIcon {
 public:
  virtual ~ITrayIcon() = default;
  // Callable from any thread; the shell carries the change over to its event loop. Failures are
  // logged by the tray and reach no caller.
  virtual void update_tray_icon() = 0;
};

}  // namespace tamberly::coordinator
