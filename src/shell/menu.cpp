#include "shell/menu.h"

#include <memory>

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

void popup_menu_at_pointer(const Menu& menu, MenuHandler handler) {
  GtkWidget* gtk_menu = build_gtk_menu(menu, handler);
  // The menu owns itself until it closes; it is destroyed once the chosen item has run.
  g_object_ref_sink(gtk_menu);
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
  gtk_menu_popup_at_pointer(GTK_MENU(gtk_menu), nullptr);
}

}  // namespace tamberly::shell
