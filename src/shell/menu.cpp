#include "shell/menu.h"

#include <memory>
#include <utility>

namespace tamberly::shell {
namespace {

struct ItemData {
  std::string id;
  MenuHandler handler;
};

void attach(GtkWidget* item, const std::string& id, const MenuHandler& handler) {
  auto* data = new ItemData{id, handler};
  g_object_set_data_full(G_OBJECT(item), "tamberly-item", data, [](gpointer p) { delete static_cast<ItemData*>(p); });
  // Connected after the check mark is set, so that only a choice of the user reaches the handler.
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer) {
                     const auto* chosen = static_cast<ItemData*>(g_object_get_data(G_OBJECT(self), "tamberly-item"));
                     if (chosen != nullptr && chosen->handler) chosen->handler(chosen->id);
                   }),
                   nullptr);
}

GtkWidget* build_item(const MenuItem& item, const MenuHandler& handler) {
  switch (item.kind) {
    case MenuItemKind::Separator: return gtk_separator_menu_item_new();
    case MenuItemKind::Submenu: {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), build_gtk_menu(item.children, handler));
      return entry;
    }
    case MenuItemKind::Check: {
      GtkWidget* entry = gtk_check_menu_item_new_with_label(item.label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item.checked == Checked::Yes);
      attach(entry, item.id, handler);
      return entry;
    }
    case MenuItemKind::Item: break;
  }
  GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
  attach(entry, item.id, handler);
  return entry;
}

}  // namespace

GtkWidget* build_gtk_menu(const Menu& menu, const MenuHandler& handler) {
  GtkWidget* gtk_menu = gtk_menu_new();
  for (const MenuItem& item : menu) {
    GtkWidget* entry = build_item(item, handler);
    gtk_widget_show(entry);
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), entry);
  }
  return gtk_menu;
}

std::expected<void, std::string> popup_menu_at_pointer(GtkWindow* window, const Menu& menu, MenuHandler handler) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* over = gtk_widget_get_window(GTK_WIDGET(window));
  if (over == nullptr) return std::unexpected(std::string("the window has no display window"));
  // Called outside any input event, so the pointer is asked for its place instead of an event.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(over)));
  GdkRectangle at{0, 0, 1, 1};
  if (pointer != nullptr) gdk_window_get_device_position(over, pointer, &at.x, &at.y, nullptr);

  GtkWidget* gtk_menu = build_gtk_menu(menu, std::move(handler));
  // The menu owns itself until it closes; it is destroyed once the chosen item has run.
  g_object_ref_sink(gtk_menu);
  gtk_menu_set_screen(GTK_MENU(gtk_menu), gtk_window_get_screen(window));
  // As if opened by the right button's press: its release then does not choose an item.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(over));
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.time = GDK_CURRENT_TIME;
  if (pointer != nullptr) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(gtk_menu), over, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  if (!gtk_widget_get_visible(gtk_menu)) {
    // GTK gives up on a menu it cannot grab the pointer for, without closing it.
    gtk_widget_destroy(gtk_menu);
    g_object_unref(gtk_menu);
    return std::unexpected(std::string("the pointer could not be grabbed for the menu"));
  }
  g_signal_connect(gtk_menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer menu) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(menu));
                           g_object_unref(menu);
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  return {};
}

}  // namespace tamberly::shell
