/*
 * Writes the icon's pixels as a PNG into a directory and points an Ayatana AppIndicator at that
 * directory by icon name. create() must write the file before the indicator exists, because the
 * indicator looks the name up there. set_menu builds a fresh GTK menu on every call and appends a
 * hidden item that serves as the secondary-activation target. Chosen ids go to the click handler
 * for that hidden item and to the menu handler for all others. set_icon writes a further PNG into
 * the same directory and switches to it by name.
 */
#include "shell/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include <system_error>

namespace tamberly::shell {
namespace {

constexpr const char* kIconName = "tamberly-tray";
// The id of the hidden click item. A real menu item given the same id would be taken as a click.
constexpr const char* kClickItemId = "\x01tray-click";

}  // namespace

std::expected<void, std::string> write_icon_png(const WindowIcon& icon, const std::filesystem::path& dir,
                                                const std::string& name) {
  // An empty pixel span fails before any directory or file is created.
  if (icon.rgba.empty()) return std::unexpected("the icon has no pixels");
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), error.message()));
  // The pixbuf wraps the icon's bytes without copying them and has no destroy function, so
  // icon.rgba must stay valid until the unref below. The rowstride is width times 4, for example
  // 128 bytes per row for a 32 px icon.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width_px,
                                               icon.height_px, icon.width_px * 4, nullptr, nullptr);
  GError* failure = nullptr;
  const std::string path = (dir / (name + ".png")).string();
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &failure, nullptr) != FALSE;
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = failure != nullptr ? failure->message : "unknown error";
    g_clear_error(&failure);
    return std::unexpected(fmt::format("cannot write {}: {}", path, text));
  }
  return {};
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(const std::string& id, const WindowIcon& icon,
                                                                       const std::filesystem::path& icon_dir) {
  if (auto written = write_icon_png(icon, icon_dir, kIconName); !written) return std::unexpected(written.error());
  AppIndicator* indicator =
      app_indicator_new_with_path(id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (indicator == nullptr) return std::unexpected(std::string("the indicator could not be created"));
  // The constructor is private, so make_unique cannot be used here.
  auto tray = std::unique_ptr<TrayIcon>(new TrayIcon(indicator, icon_dir));
  // An empty menu goes in at once, which also installs the hidden click target, so clicks work
  // before the caller's first set_menu.
  tray->set_menu({}, nullptr);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

TrayIcon::~TrayIcon() {
  // The indicator is made passive before its reference is dropped, so a host stops showing it.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_object_unref(indicator_);
}

void TrayIcon::set_menu(const Menu& menu, MenuHandler handler) {
  // Captures this, so a click reaches whatever click handler is set at the time of the click, not
  // the one set when the menu was built.
  MenuHandler route = [this, handler = std::move(handler)](const std::string& id) {
    if (id == kClickItemId) {
      if (click_handler_) click_handler_();
    } else if (handler) {
      handler(id);
    }
  };
  GtkWidget* gtk_menu = build_gtk_menu(menu, route);
  // The secondary activation needs an item of the menu to point at; this one is never shown.
  GtkWidget* click = build_gtk_menu({MenuItem{MenuItemKind::Item, kClickItemId, "", Checked::No, {}}}, route);
  // The one-item menu is taken apart to get its only child. The extra reference keeps the item
  // alive once it is removed, and the real menu's reference keeps it after the unref.
  GList* children = gtk_container_get_children(GTK_CONTAINER(click));
  GtkWidget* click_item = GTK_WIDGET(children->data);
  g_list_free(children);
  g_object_ref(click_item);
  gtk_container_remove(GTK_CONTAINER(click), click_item);
  gtk_widget_hide(click_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), click_item);
  g_object_unref(click_item);
  // The temporary menu is still floating, so it is sunk first and then released.
  g_object_ref_sink(click);
  g_object_unref(click);

  // The indicator lets go of its target while the old menu still holds it: once the menu is
  // replaced, that item is gone.
  app_indicator_set_secondary_activate_target(indicator_, nullptr);
  app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu));
  app_indicator_set_secondary_activate_target(indicator_, click_item);
}

std::expected<void, std::string> TrayIcon::set_icon(const std::string& name, const WindowIcon& icon) {
  // On a failed write the indicator keeps showing its previous icon.
  if (auto written = write_icon_png(icon, icon_dir_, name); !written) return written;
  app_indicator_set_icon_full(indicator_, name.c_str(), "");
  return {};
}

}  // namespace tamberly::shell
