// Menus as plain values: built by the program, turned into GTK menus by the shell. A menu is never
// changed in place; a change builds a new one.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace tamberly::shell {

enum class MenuItemKind { Item, Check, Separator, Submenu };
enum class Checked { No, Yes };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;  // handed to the menu's handler when chosen; empty for separators and submenus
  std::string label;
  Checked checked = Checked::No;
  std::vector<MenuItem> children;  // entries of a submenu

  bool operator==(const MenuItem&) const = default;
};

using Menu = std::vector<MenuItem>;

// Called on the event-loop thread with the id of the chosen item, once per choice.
using MenuHandler = std::function<void(const std::string& id)>;

// A GTK menu of `menu` (floating reference) whose items call `handler`.
GtkWidget* build_gtk_menu(const Menu& menu, const MenuHandler& handler);

// Pops `menu` up at the pointer over `window`; the handler runs when an item is chosen. The menu
// destroys itself once it closes. Fails when the pointer cannot be grabbed for it (another program
// holds a grab). Event-loop thread.
std::expected<void, std::string> popup_menu_at_pointer(GtkWindow* window, const Menu& menu, MenuHandler handler);

}  // namespace tamberly::shell
