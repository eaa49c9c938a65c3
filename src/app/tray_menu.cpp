/*
 * Builds the tray menu as a plain list of items from the settings and an optional device list. The
 * history, translation, silence, microphone and offline entries appear only when their tray_menu_*
 * flag is set. They are followed by a fixed tail: separator, settings, widget toggle, separator
 * and quit. Item ids are the strings TrayActions::on_menu_event dispatches on, and each check item
 * takes its mark from the matching setting.
 */
#include "app/tray_menu.h"

namespace tamberly::app {
namespace {

using shell::Checked;
using shell::MenuItem;
using shell::MenuItemKind;

Checked checked_if(bool condition) {
  return condition ? Checked::Yes : Checked::No;
}

}  // namespace

shell::Menu build_tray_menu(const models::Settings& settings,
                            const std::optional<std::vector<models::AudioDevice>>& devices) {
  const bool ja = settings.language == "ja";
  // Each label is given as a Japanese and English pair, and ja picks one of them.
  const auto text = [ja](const char* japanese, const char* english) { return std::string(ja ? japanese : english); };
  shell::Menu menu;
  if (settings.tray_menu_history) menu.push_back({MenuItemKind::Item, "history", text("履歴", "History")});
  if (settings.tray_menu_translation) {
    menu.push_back({MenuItemKind::Check, "toggle_translation", text("翻訳", "Translation"),
                    checked_if(settings.translation_enabled)});
  }
  if (settings.tray_menu_silence) {
    menu.push_back({MenuItemKind::Check, "toggle_silence", text("無音自動停止", "Silence Auto-Stop"),
                    checked_if(settings.silence_auto_stop)});
  }
  if (settings.tray_menu_microphone) {
    // The submenu itself has an empty id; only its children carry "mic_" ids.
    MenuItem microphones{MenuItemKind::Submenu, "", text("マイク", "Microphone")};
    const std::string chosen = settings.microphone_device_id.value_or("");
    for (const auto& device : devices.value_or(std::vector<models::AudioDevice>{})) {
      // With no stored microphone, or an empty one, every device flagged as default is checked.
      // Otherwise only devices whose name equals the stored text are checked, so a stored device
      // that is absent leaves none checked.
      const bool is_chosen = chosen.empty() ? device.is_default : device.name == chosen;
      microphones.children.push_back({MenuItemKind::Check, "mic_" + device.name, device.name, checked_if(is_chosen)});
    }
    menu.push_back(std::move(microphones));
  }
  if (settings.tray_menu_offline) {
    menu.push_back({MenuItemKind::Check, "toggle_offline", text("オフラインモード", "Offline Mode"),
                    checked_if(settings.transcription_mode == "offline")});
  }
  menu.push_back({MenuItemKind::Separator});
  menu.push_back({MenuItemKind::Item, "settings", text("設定を開く", "Open Settings")});
  menu.push_back({MenuItemKind::Check, "widget_toggle", text("ウィジェット表示", "Show Widget"),
                  checked_if(settings.widget_display_preset != "hidden")});
  menu.push_back({MenuItemKind::Separator});
  menu.push_back({MenuItemKind::Item, "quit", text("終了", "Quit")});
  return menu;
}

}  // namespace tamberly::app
