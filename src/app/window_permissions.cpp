/*
 * Builds the grant that maps each plugin operation to the window labels allowed to call it, along
 * with the link patterns the opener accepts.
 */
#include "app/window_permissions.h"

namespace tamberly::app {

shell::PluginGrant window_permissions() {
  const std::vector<std::string> both = {"main", "widget"};
  const std::vector<std::string> main = {"main"};
  const std::vector<std::string> widget = {"widget"};
  shell::PluginGrant grant;
  grant.windows_by_operation = {
      {"plugin:event|emit", both},
      {"plugin:opener|open_url", main},
      {"plugin:window|outer_position", widget},
      {"plugin:window|scale_factor", widget},
      {"plugin:window|set_ignore_cursor_events", widget},
      {"plugin:window|set_position", widget},
      {"plugin:window|set_size", widget},
      {"plugin:window|start_dragging", widget},
  };
  // Mail, phone and web links only.
  grant.openable_urls = {"mailto:*", "tel:*", "http://*", "https://*"};
  return grant;
}

}  // namespace tamberly::app
