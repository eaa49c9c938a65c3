// Desktop notifications through libnotify, observed on the session bus of scripts/test-env.sh, where
// dunst is the notification service.
#include "platform/notifier_libnotify.h"
#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tamberly {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

TEST(NotificationDesktop, LibnotifyHandsTitleAndBodyToTheNotificationService) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  ChildProcess monitor({"dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"});
  ASSERT_TRUE(monitor.running());
  // dbus-monitor gives up its bus name once it has become a monitor: from then on it sees every call.
  bool monitoring = false;
  while (auto line = monitor.read_line(5s)) {
    if (line->find("member=NameLost") != std::string::npos) {
      monitoring = true;
      break;
    }
  }
  ASSERT_TRUE(monitoring) << "dbus-monitor did not start";

  platform::LibnotifyNotifier notifier;
  const platform::Notification notification{"APIエラー", "APIキーを確認してください\n\nAPIキーが未設定です"};
  auto shown = notifier.show(notification);
  ASSERT_TRUE(shown) << shown.error();

  // The Notify call: app name, replaces id, icon, summary, body, ... with the strings as sent (the
  // body's line feeds included).
  std::string seen;
  const std::string expected_body = "string \"" + notification.body + "\"";
  while (seen.find(expected_body) == std::string::npos) {
    auto line = monitor.read_line(5s);
    if (!line) break;
    seen += *line + "\n";
  }
  EXPECT_NE(seen.find("member=Notify"), std::string::npos) << seen;
  EXPECT_NE(seen.find("string \"Tamberly\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("string \"APIエラー\""), std::string::npos) << seen;
  EXPECT_NE(seen.find(expected_body), std::string::npos) << seen;
}

}  // namespace
}  // namespace tamberly
