// What each window's page may ask the shell for: the operations the interface uses, by window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "app/window_permissions.h"
#include "shell/plugin_grant.h"

namespace tamberly::app {
namespace {

// The two outcomes of a permission check, used to state each case's expectation per window.
enum class Expect { Allowed, Refused };

TEST(WindowPermission, EachWindowMayCallExactlyTheOperationsItsPageUses) {
  const shell::PluginGrant grant = window_permissions();
  // Each case names one operation and what the "main" and "widget" windows should get for it.
  struct Case {
    const char* operation;
    Expect main;
    Expect widget;
  };
  // The last three cases differ from an allowed name only by a trailing space or a capital letter,
  // or are empty. All three are refused, so names must match exactly.
  const std::vector<Case> cases = {
      {"plugin:event|emit", Expect::Allowed, Expect::Allowed},
      {"plugin:window|outer_position", Expect::Refused, Expect::Allowed},
      {"plugin:window|scale_factor", Expect::Refused, Expect::Allowed},
      {"plugin:window|set_size", Expect::Refused, Expect::Allowed},
      {"plugin:window|set_position", Expect::Refused, Expect::Allowed},
      {"plugin:window|start_dragging", Expect::Refused, Expect::Allowed},
      {"plugin:window|set_ignore_cursor_events", Expect::Refused, Expect::Allowed},
      // Never from a page: the widget shows and hides itself through set_widget_visible.
      {"plugin:window|close", Expect::Refused, Expect::Refused},
      {"plugin:window|hide", Expect::Refused, Expect::Refused},
      {"plugin:window|show", Expect::Refused, Expect::Refused},
      {"plugin:window|set_focus", Expect::Refused, Expect::Refused},
      {"plugin:window|set_always_on_top", Expect::Refused, Expect::Refused},
      {"plugin:process|exit", Expect::Refused, Expect::Refused},
      {"plugin:log|log", Expect::Refused, Expect::Refused},
      {"plugin:window|set_size ", Expect::Refused, Expect::Refused},
      {"plugin:Window|set_size", Expect::Refused, Expect::Refused},
      {"", Expect::Refused, Expect::Refused},
  };
  // No decision in this test depends on arguments, so one empty object is passed throughout.
  const nlohmann::json no_args = nlohmann::json::object();
  for (const auto& c : cases) {
    EXPECT_EQ(shell::check_plugin_call(grant, c.operation, "main", no_args).has_value(), c.main == Expect::Allowed)
        << c.operation << " from main";
    EXPECT_EQ(shell::check_plugin_call(grant, c.operation, "widget", no_args).has_value(), c.widget == Expect::Allowed)
        << c.operation << " from widget";
    // A window of any other label gets nothing.
    for (const char* other : {"settings", "widget2", "Main", "*", ""}) {
      EXPECT_FALSE(shell::check_plugin_call(grant, c.operation, other, no_args)) << c.operation << " from " << other;
    }
  }
  // "close" is allowed on no window, and its error names only the operation. "set_size" is allowed
  // on the widget, so refusing it for main also names the window.
  const auto refused = shell::check_plugin_call(grant, "plugin:window|close", "main", no_args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "plugin:window|close not allowed");
  EXPECT_EQ(shell::check_plugin_call(grant, "plugin:window|set_size", "main", no_args).error(),
            "plugin:window|set_size not allowed on window \"main\"");
}

TEST(WindowPermission, TheSettingsWindowOpensOnlyWebMailAndPhoneAddressesWithTheUsersOwnProgram) {
  const shell::PluginGrant grant = window_permissions();
  // Allowed only with a lowercase http, https, mailto or tel scheme at the very start, a string
  // url, and "with" absent or null. Another scheme, uppercase, a leading space, a program in
  // "with", a numeric url or a missing url is refused.
  const std::vector<std::pair<nlohmann::json, Expect>> cases = {
      {{{"url", "https://example.com/privacy"}}, Expect::Allowed},
      {{{"url", "http://example.com/"}}, Expect::Allowed},
      {{{"url", "mailto:support@example.com"}}, Expect::Allowed},
      {{{"url", "tel:+81-3-0000-0000"}}, Expect::Allowed},
      {{{"url", "https://example.com/"}, {"with", nullptr}}, Expect::Allowed},
      {{{"url", "file:///etc/passwd"}}, Expect::Refused},
      {{{"url", "javascript:alert(1)"}}, Expect::Refused},
      {{{"url", "tamberly://localhost/"}}, Expect::Refused},
      {{{"url", "HTTPS://example.com/"}}, Expect::Refused},
      {{{"url", " https://example.com/"}}, Expect::Refused},
      {{{"url", "https://example.com/"}, {"with", "/usr/bin/xterm"}}, Expect::Refused},
      {{{"url", 42}}, Expect::Refused},
      {nlohmann::json::object(), Expect::Refused},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(shell::check_plugin_call(grant, "plugin:opener|open_url", "main", args).has_value(),
              expected == Expect::Allowed)
        << args.dump();
  }
  // The same allowed address is refused from the widget window.
  EXPECT_FALSE(shell::check_plugin_call(grant, "plugin:opener|open_url", "widget", {{"url", "https://example.com/"}}));
}

}  // namespace
}  // namespace tamberly::app
