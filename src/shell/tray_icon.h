// The program's icon in the desktop's notification area, with its menu: an Ayatana AppIndicator
// (a StatusNotifierItem whose menu is exported over D-Bus as com.canonical.dbusmenu). Without a
// StatusNotifier host the library shows an XEmbed tray icon where a tray exists; with neither the
// icon is simply not seen, which is no error.
//
// StatusNotifier hosts open the menu on a left click; the library reports no plain click. What the
// program does on a click is offered as the secondary activation (a middle click on most hosts),
// through a hidden item of the menu.
//
// Event-loop thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/menu.h"
#include "shell/web_window.h"

typedef struct _AppIndicator AppIndicator;

namespace tamberly::shell {

class TrayIcon {
 public:
  // `id` names the item on the bus ("main-tray"); `icon` is written as a PNG into `icon_dir`.
  static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const std::string& id, const WindowIcon& icon,
                                                                      const std::filesystem::path& icon_dir);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Puts a new menu in place of the current one; `handler` gets the id of each chosen item.
  void set_menu(const Menu& menu, MenuHandler handler);
  // Called for the secondary activation of the icon.
  void on_click(std::function<void()> handler) { click_handler_ = std::move(handler); }
  // Shows `icon` (written beside the first one as `name`.png).
  std::expected<void, std::string> set_icon(const std::string& name, const WindowIcon& icon);

 private:
  TrayIcon(AppIndicator* indicator, std::filesystem::path icon_dir)
      : indicator_(indicator), icon_dir_(std::move(icon_dir)) {}

  AppIndicator* indicator_;
  std::filesystem::path icon_dir_;
  std::function<void()> click_handler_;
};

// Writes `icon` as `dir`/`name`.png.
std::expected<void, std::string> write_icon_png(const WindowIcon& icon, const std::filesystem::path& dir,
                                                const std::string& name);

}  // namespace tamberly::shell
