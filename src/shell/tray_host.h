// Whether the desktop has a place that shows the tray icon: a StatusNotifier host (its watcher owns
// "org.kde.StatusNotifierWatcher" on the session bus) or an XEmbed tray (an owner of the X
// selection "_NET_SYSTEM_TRAY_S<screen>" of the default screen). Without either the tray icon is
// not seen anywhere, and a hidden window has no way back through it.
//
// Event-loop thread (GDK). Asks the bus and the X server once each, briefly; cheap enough to ask
// whenever it matters.
#pragma once

namespace tamberly::shell {

enum class TrayHost { Absent, Present };

// What the session offers now; no session bus and no X display count as no host.
TrayHost find_tray_host();

}  // namespace tamberly::shell
