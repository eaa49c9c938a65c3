/*
 * Logs, on the first refresh only, that the tray icon is not available; the atomic exchange keeps
 * later or concurrent refreshes silent.
 */
#include "app/unbuilt_parts.h"

#include "commands/command_handlers.h"
#include "core/logging.h"

namespace tamberly::app {

void TrayIconPlaceholder::update_tray_icon() {
  if (!told_.exchange(true)) {
    core::logger("tamberly::tray")->info("{}", commands::not_available_text("トレイアイコン"));
  }
}

}  // namespace tamberly::app
