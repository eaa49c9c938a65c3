// The tray icon in the test desktop: its delayed menu rebuild reads the stored settings on a thread
// of its own, which may outlive the tray (the end of the run destroys the tray, then the database,
// while a rebuild still waits): it holds the database, never reaches a tray that has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "../db/db_test_util.h"
#include "app/tray.h"
#include "log_capture.h"
#include "menu_fixture.h"
#include "recording_events.h"
#include "test_env.h"

namespace tamberly::app {
namespace {

using namespace std::chrono_literals;

template <typename Predicate>
bool pump_until(Predicate done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

class TrayDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_main_context_acquire(g_main_context_default());
    acquired_ = true;
    database_ = db::testing::open_or_fail(dir_ / "Tamberly.db");
    ASSERT_TRUE(database_);
  }
  void TearDown() override {
    if (acquired_) g_main_context_release(g_main_context_default());
  }

  std::expected<std::shared_ptr<Tray>, std::string> create_tray() {
    const shell::WindowIcon icon{2, 2, pixels_};
    return Tray::create(MenuContext{desktop_, events_, *database_, runtime_, states_}, database_, icon, dir_ / "tray");
  }

  tamberly::testing::TempDir dir_;
  std::shared_ptr<db::Database> database_;
  testing::FakeDesktop desktop_;
  tamberly::testing::RecordingEvents events_;
  core::Runtime runtime_;
  core::StateRegistry states_;
  std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(2 * 2 * 4, 0xff);
  bool acquired_ = false;
};

TEST_F(TrayDesktop, ADelayedRebuildHoldsTheDatabaseAndNeverReachesATrayThatHasGone) {
  tamberly::testing::LogCapture logs;
  const std::string rebuilt = "トレイメニューを再構築しました";
  auto created = create_tray();
  ASSERT_TRUE(created) << created.error();
  std::shared_ptr<Tray> tray = std::move(*created);
  const long holders_at_rest = database_.use_count();

  tray->spawn_rebuild();
  ASSERT_TRUE(pump_until([&] { return logs.count(rebuilt) == 1; })) << "a rebuild reaches a tray that is there";
  // Its thread lets the database go just after it handed the settings over.
  ASSERT_TRUE(pump_until([&] { return database_.use_count() == holders_at_rest; }));

  {
    // While the test holds the database lock, the rebuild cannot read the settings and end.
    const auto guard = database_->lock();
    tray->spawn_rebuild();
    tray.reset();
    EXPECT_EQ(database_.use_count(), 2) << "the waiting rebuild holds the database, which outlives the tray";
  }
  const std::weak_ptr<db::Database> database = database_;
  database_.reset();
  ASSERT_TRUE(pump_until([&] { return database.expired(); })) << "the rebuild ended and let the database go";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(logs.count(rebuilt), 1u) << "no rebuild of a tray that has gone";
}

}  // namespace
}  // namespace tamberly::app
