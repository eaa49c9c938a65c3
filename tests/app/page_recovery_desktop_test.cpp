// The program's two windows after the web process behind their pages was killed: each page is
// loaded again and answers the core as before, and the log tells once per window what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/ui_assets.h"
#include "app/widget_window.h"
#include "app/window_permissions.h"
#include "app/windows.h"
#include "log_capture.h"
#include "shell/shell.h"
#include "test_env.h"
#include "web_page_probe.h"

namespace tamberly::app {
namespace {

using namespace std::chrono_literals;

// Steps the default GLib main context until done() holds or the limit passes, so the windows'
// callbacks can run while the test waits. When nothing was pending it sleeps a millisecond instead
// of spinning.
template <typename Predicate>
bool pump_until(Predicate done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The core as far as these pages need it here: the program's version.
class VersionCommands final : public core::ICommandHandler {
 public:
  bool handle(core::CommandRequest request, core::CommandReply& reply) override {
    if (request.name != "get_app_version") return false;
    reply.ok("9.8.7");
    return true;
  }
};

class PageRecoveryDesktop : public ::testing::Test {
 protected:
  // Skips without a test desktop. The default main context is acquired so that this thread can
  // iterate it in pump_until.
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_main_context_acquire(g_main_context_default());
    assets_ = std::make_unique<shell::AssetTable>(embedded_ui_assets());
    shell_ = std::make_unique<shell::Shell>(shell::ShellConfig{.grant = window_permissions()}, *assets_);
    shell_->set_command_handler(&commands_);
    ASSERT_TRUE(create_main_window(*shell_));
    ASSERT_TRUE(create_widget_window(*shell_));
  }
  void TearDown() override {
    // The shell is destroyed first, while the assets and the main context are still held. The
    // context is released only if SetUp got far enough to acquire it, which a set assets_ shows.
    shell_.reset();
    if (assets_) g_main_context_release(g_main_context_default());
  }

  WebKitWebView* view(const std::string& label) const { return shell_->window(label)->web_view(); }

  tamberly::testing::LogCapture logs_;
  VersionCommands commands_;
  std::unique_ptr<shell::AssetTable> assets_;
  std::unique_ptr<shell::Shell> shell_;
};

TEST_F(PageRecoveryDesktop, PagesWhoseWebProcessWasKilledAreLoadedAgainAndAnswer) {
  // The reply as wait_for_page_answer reports it: "ok:" followed by the JSON value the handler
  // gave.
  const std::string answer = "ok:\"9.8.7\"";
  for (const std::string label : {"main", "widget"}) {
    ASSERT_TRUE(tamberly::testing::wait_for_page_answer(view(label), "get_app_version", answer)) << label;
  }

  // Kills the web processes among the test's children and returns their ids; both pages answered
  // first, so such processes were running.
  const auto killed = tamberly::testing::kill_web_processes();
  ASSERT_FALSE(killed.empty()) << "no web process among the test's children";

  for (const std::string label : {"main", "widget"}) {
    const std::string record =
        "ウィンドウ '" + label + "' のWebプロセスが終了しました（異常終了）。ページを読み込み直します";
    EXPECT_TRUE(pump_until([&] { return logs_.count(spdlog::level::warn, record) > 0; })) << label;
    EXPECT_TRUE(tamberly::testing::wait_for_page_answer(view(label), "get_app_version", answer)) << label;
    // Counted at any level after the wait, so a second record for the same window fails here.
    EXPECT_EQ(logs_.count(record), 1u) << label << ": logged once";
  }
  // Each web process running now must be new: none of their ids may be among those killed.
  for (const int pid : tamberly::testing::web_processes()) {
    EXPECT_FALSE(std::ranges::find(killed, pid) != killed.end()) << "the pages run in a new web process";
  }
}

}  // namespace
}  // namespace tamberly::app
