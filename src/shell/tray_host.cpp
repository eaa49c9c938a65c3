/*
 * Asks the session bus whether a StatusNotifier watcher owns its name and, only when none does,
 * asks the X server whether anyone owns the default screen's system tray selection. Either answer
 * counts as a host. Every failure (no bus, a failed or timed-out call, a display that is not X11)
 * reads as no host rather than as an error.
 */
#include "shell/tray_host.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <string>

namespace tamberly::shell {
namespace {

// Bounds the NameHasOwner call, so a stalled bus daemon costs at most half a second.
constexpr int kBusTimeoutMs = 500;

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  // A non-X11 display, such as Wayland, has no tray selection to ask about.
  if (display == nullptr || screen == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  // For screen number 0 this gives "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display), atom) != None;
}

}  // namespace

bool status_notifier_watcher_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  // The bus reference is dropped before the reply is checked, so both paths release it; each
  // failure path clears its GError.
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean has_owner = FALSE;
  g_variant_get(reply, "(b)", &has_owner);
  g_variant_unref(reply);
  return has_owner != FALSE;
}

TrayHost find_tray_host() {
  return find_tray_host(status_notifier_watcher_present());
}

TrayHost find_tray_host(bool watcher_present) {
  // The bus answer short-circuits the check, so the X server is asked only when no watcher is
  // present.
  return watcher_present || xembed_tray_present() ? TrayHost::Present : TrayHost::Absent;
}

}  // namespace tamberly::shell
