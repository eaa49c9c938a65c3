// Whether the desktop has a place that shows the tray icon: a StatusNotifier host (its watcher owns
// "org.kde.StatusNotifierWatcher" on the session bus) or an XEmbed tray (an owner of the X
// selection "_NET_SYSTEM_TRAY_S<screen>" of the default screen). Without either the tray icon is
// not seen anywhere, and a hidden window has no way back through it.
//
// Event-loop thread (GDK), except where said. Asks the bus and the X server once each, briefly; cheap
// enough to ask whenever it matters.
#pragma once

namespace tamberly::shell {

enum class TrayHost { Absent, Present };

// What the session offers now; no session bus and no X display count as no host.
TrayHost find_tray_host();

// The bus half of find_tray_host alone, which may take a round trip to the bus daemon: whether a
// StatusNotifier watcher owns its name. Safe on any thread, so the start-up asks it beside its
// other work.
bool status_notifier_watcher_present();

// find_tray_host with the bus half already answered: only the X server is asked.
TrayHost find_tray_host(bool watcher_present);

}  // namespace tamberly::shell
