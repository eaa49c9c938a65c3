// What a close request does to a window: hidden, or minimized when hiding would leave the main
// window out of reach.
#include "app/windows.h"

#include <gtest/gtest.h>

namespace tamberly::app {
namespace {

TEST(CloseDecision, OnlyTheMainWindowWithoutATrayHostIsMinimizedInsteadOfHidden) {
  using shell::TrayHost;
  struct Case {
    std::string_view label;
    TrayHost tray_host;
    OnClose action;
    std::string_view record;
  };
  const Case cases[] = {
      {"main", TrayHost::Present, OnClose::Hide, "ウィンドウ 'main' の閉じるボタンが押されました（非表示にします）"},
      {"main", TrayHost::Absent, OnClose::Minimize,
       "ウィンドウ 'main' の閉じるボタンが押されました（タスクトレイがないため最小化します）"},
      // The widget is kept out of the taskbar; the settings and its presets bring it back.
      {"widget", TrayHost::Absent, OnClose::Hide, "ウィンドウ 'widget' の閉じるボタンが押されました（非表示にします）"},
  };
  for (const auto& c : cases) {
    const CloseDecision decided = decide_close(c.label, c.tray_host);
    EXPECT_EQ(decided.action, c.action) << c.label << " " << static_cast<int>(c.tray_host);
    EXPECT_EQ(decided.log_record, c.record) << c.label << " " << static_cast<int>(c.tray_host);
  }
}

}  // namespace
}  // namespace tamberly::app
