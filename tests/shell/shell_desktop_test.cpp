// The shell inside the test desktop: windows by label, close requests, work posted to the event
// loop from other threads, whether the desktop has a tray host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/ui_assets.h"
#include "log_capture.h"
#include "session_bus_name.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "shell/tray_host.h"
#include "test_env.h"
#include "web_page_probe.h"

namespace tamberly::shell {
namespace {

// Iterates the event loop until `done` or the time is up.
template <typename Predicate>
bool pump_until(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A clock that stands still: every ending of a web process happens at the same moment.
class StoppedClock final : public core::IClock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override { return at_; }
  std::chrono::system_clock::time_point system_now() const override { return {}; }

 private:
  std::chrono::steady_clock::time_point at_ = std::chrono::steady_clock::now();
};

// The core as far as these pages need it here: the program's version.
class VersionCommands final : public core::ICommandHandler {
 public:
  bool handle(core::CommandRequest request, core::CommandReply& reply) override {
    if (request.name != "get_app_version") return false;
    reply.ok("9.8.7");
    return true;
  }
};

class ShellDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_main_context_acquire(g_main_context_default());
    assets_ = std::make_unique<AssetTable>(app::embedded_ui_assets());
    shell_ = std::make_unique<Shell>(ShellConfig{}, *assets_);
  }
  void TearDown() override {
    shell_.reset();
    if (assets_) g_main_context_release(g_main_context_default());
  }

  // A hidden frameless window of the given size, made by the shell.
  WebWindow* create_frameless(const char* label, int width_px, int height_px) {
    WindowOptions options;
    options.label = label;
    options.width_px = width_px;
    options.height_px = height_px;
    options.decorations = Decorations::Frameless;
    auto created = shell_->create_window(options);
    EXPECT_TRUE(created) << created.error();
    return created ? *created : nullptr;
  }

  std::unique_ptr<AssetTable> assets_;
  std::unique_ptr<Shell> shell_;
};

TEST_F(ShellDesktopTest, ClosingAWindowHidesItAndKeepsIt) {
  WindowOptions options;
  options.label = "main";
  options.visibility = Visibility::Shown;
  auto created = shell_->create_window(options);
  ASSERT_TRUE(created);
  std::string closed_label;
  shell_->on_close_request([&](WebWindow& window) {
    closed_label = window.label();
    window.hide();
  });

  gtk_window_close((*created)->gtk_window());
  ASSERT_TRUE(pump_until([&] { return !closed_label.empty(); }));
  EXPECT_EQ(closed_label, "main");
  EXPECT_EQ(shell_->window("main"), *created);
  EXPECT_FALSE((*created)->is_visible());

  auto again = shell_->create_window(options);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window labelled 'main' already exists");
}

TEST_F(ShellDesktopTest, AMoveMadeWhileTheWindowIsBeingMappedIsKept) {
  WebWindow* created = create_frameless("moved", 200, 100);
  ASSERT_NE(created, nullptr);
  WebWindow& window = *created;

  window.set_position({100, 100});  // hidden: waits for the map
  window.show();
  window.set_position({400, 300});  // before the server has reported the map
  const PhysicalPosition wanted{400, 300};
  EXPECT_TRUE(pump_until([&] { return window.outer_position() == wanted; }));
  // The map event arrives meanwhile and must not put the window back.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pump_until([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(window.outer_position(), wanted);
}

TEST_F(ShellDesktopTest, AWindowBeingMappedHasTheSizeItWasGiven) {
  WebWindow* created = create_frameless("sized", 200, 30);
  ASSERT_NE(created, nullptr);
  WebWindow& window = *created;
  const PhysicalSize given{200, 30};

  window.show();  // read before the server has configured the window
  EXPECT_EQ(window.outer_size(), given);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.gtk_window())); }));
  EXPECT_EQ(window.outer_size(), given);

  window.hide();
  window.set_size(300, 40);
  window.show();
  EXPECT_EQ(window.outer_size(), (PhysicalSize{300, 40}));
  EXPECT_TRUE(pump_until([&] { return window.outer_size() == PhysicalSize{300, 40}; }));
}

TEST_F(ShellDesktopTest, WorkPostedFromAnotherThreadRunsOnTheEventLoopThread) {
  std::atomic<bool> ran_on_main{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    run_on_main([&] {
      ran_on_main = is_main_thread();
      done = true;
    });
  });
  worker.join();
  ASSERT_TRUE(pump_until([&] { return done.load(); }));
  EXPECT_TRUE(ran_on_main);
}

TEST_F(ShellDesktopTest, ExitEndsTheLoopWithTheRequestedCode) {
  std::thread([shell = shell_.get()] { shell->exit(3); }).join();
  EXPECT_EQ(shell_->run(), 3);
}

TEST_F(ShellDesktopTest, APageWhoseWebProcessKeepsEndingIsLeftAloneAfterTheThirdReload) {
  tamberly::testing::LogCapture logs;
  shell_.reset();
  shell_ = std::make_unique<Shell>(ShellConfig{.clock = std::make_shared<StoppedClock>()}, *assets_);
  VersionCommands commands;
  shell_->set_command_handler(&commands);
  WebWindow* window = create_frameless("main", 300, 200);
  ASSERT_NE(window, nullptr);
  WebKitWebView* view = window->web_view();
  const std::string reloading =
      "ウィンドウ 'main' のWebプロセスが終了しました（プログラムからの終了要求）。ページを読み込み直します";
  const auto long_enough = std::chrono::seconds(30);

  for (std::size_t ending = 1; ending <= 3; ++ending) {
    ASSERT_TRUE(tamberly::testing::wait_for_page_answer(view, "get_app_version", "ok:\"9.8.7\"")) << ending;
    webkit_web_view_terminate_web_process(view);
    ASSERT_TRUE(pump_until([&] { return logs.count(spdlog::level::warn, reloading) == ending; }, long_enough));
  }
  ASSERT_TRUE(tamberly::testing::wait_for_page_answer(view, "get_app_version", "ok:\"9.8.7\""))
      << "brought back after the third ending too";

  webkit_web_view_terminate_web_process(view);
  EXPECT_TRUE(pump_until(
      [&] {
        return logs.count(
                   spdlog::level::err,
                   "ウィンドウ 'main' のWebプロセスが終了しました（プログラムからの終了要求）。60秒以内に3回を超えて"
                   "終了したため、ページを読み込み直しません") == 1;
      },
      long_enough));
  EXPECT_EQ(logs.count(reloading), 3u);
}

// The test desktop has neither a StatusNotifier watcher nor an XEmbed tray of its own.
TEST_F(ShellDesktopTest, ATrayHostIsAStatusNotifierWatcherOrAnXEmbedTray) {
  EXPECT_EQ(find_tray_host(), TrayHost::Absent);
  {
    const tamberly::testing::SessionBusName watcher("org.kde.StatusNotifierWatcher");
    ASSERT_TRUE(watcher.owned()) << watcher.error();
    EXPECT_EQ(find_tray_host(), TrayHost::Present);
  }
  EXPECT_EQ(find_tray_host(), TrayHost::Absent) << "the watcher has gone";

  GtkWidget* tray = gtk_invisible_new();
  gtk_widget_realize(tray);
  // The test desktop's X server has a single screen, number 0.
  ASSERT_TRUE(gtk_selection_owner_set(tray, gdk_atom_intern("_NET_SYSTEM_TRAY_S0", FALSE), GDK_CURRENT_TIME));
  EXPECT_EQ(find_tray_host(), TrayHost::Present);
  gtk_widget_destroy(tray);
  EXPECT_EQ(find_tray_host(), TrayHost::Absent) << "the tray's window has gone";
}

}  // namespace
}  // namespace tamberly::shell
