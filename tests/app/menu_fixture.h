// What the tray's and the widget's menu actions run against in tests: a real database file, a
// real runtime and registry, and recording stand-ins for the windows, the events and the local
// server.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../db/db_test_util.h"
#include "app/menu_context.h"
#include "commands/desktop_surfaces.h"
#include "recording_events.h"
#include "services/local_llm_server.h"
#include "services/settings_service.h"
#include "test_env.h"

namespace tamberly::app::testing {

using namespace std::chrono_literals;

// Records each call as text, in order, and tracks the main window's state, which starts Hidden.
// exit is only recorded, so the test process keeps running.
class FakeDesktop final : public IDesktop {
 public:
  void show_main_window() override {
    record("show main");
    state = MainWindowState::Shown;
  }
  void hide_main_window() override {
    record("hide main");
    state = MainWindowState::Hidden;
  }
  MainWindowState main_window_state() override { return state; }
  void exit(int exit_code) override { record("exit " + std::to_string(exit_code)); }

  // Returns a copy taken under the lock, so callers can inspect it while other threads go on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  MainWindowState state = MainWindowState::Hidden;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Records its calls in the desktop's list, so that their order against the main window shows.
class FakeWidget final : public commands::IWidgetWindow {
 public:
  explicit FakeWidget(FakeDesktop& desktop) : desktop_(desktop) {}
  void show() override { desktop_.record("show widget"); }
  void hide() override { desktop_.record("hide widget"); }
  void save_position(std::int32_t, std::int32_t) override {}
  bool is_cursor_over_bar() override { return false; }

 private:
  FakeDesktop& desktop_;
};

// Records start and stop in call order; is_installed follows an atomic flag that tests can flip
// from any thread.
class FakeServer final : public services::ILocalLlmServer {
 public:
  bool is_installed() override { return installed; }
  core::AppResult<void> ensure_server() override {
    record("start");
    return {};
  }
  void stop_started_server() override { record("stop"); }
  // Runs the task at once on the caller's thread and counts it afterwards, so tasks_run rises only
  // after the task has returned.
  void run_in_order(std::string, std::function<void(ILocalLlmServer&)> task) override {
    task(*this);
    ++tasks_run;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::atomic<bool> installed = true;
  std::atomic<int> tasks_run = 0;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class MenuFixture : public ::testing::Test {
 protected:
  // Opens a fresh database file in the per-test folder and registers the fake widget and server in
  // the registry, where the menu actions look them up by interface.
  void SetUp() override {
    database_ = db::testing::open_or_fail(dir_ / "Tamberly.db");
    ASSERT_TRUE(database_);
    states_.manage<commands::IWidgetWindow>(std::make_shared<FakeWidget>(desktop_));
    states_.manage<services::ILocalLlmServer>(server_);
  }

  // Passes the database itself rather than its owning pointer, so SetUp must have opened it first.
  MenuContext context() { return MenuContext{desktop_, events_, *database_, runtime_, states_}; }

  // Writes under the database lock; a failed save fails the test, but ASSERT_TRUE only returns
  // from this helper.
  void store(const std::string& key, const std::string& value) {
    auto guard = database_->lock();
    ASSERT_TRUE(services::save_setting(*guard, key, value));
  }
  std::optional<std::string> stored(const std::string& key) {
    auto guard = database_->lock();
    auto value = services::get_setting(*guard, key);
    // A failed read and an absent value both give nullopt, so callers cannot tell the two apart.
    return value ? *value : std::nullopt;
  }
  // Makes every later write of `key` fail inside the database.
  void refuse_writes_of(const std::string& key) {
    auto guard = database_->lock();
    for (const char* when : {"INSERT", "UPDATE"}) {
      // One BEFORE trigger for each statement kind, named after the kind and the key; RAISE(ABORT)
      // makes the matching write fail.
      ASSERT_TRUE(guard->execute_batch(std::string("CREATE TRIGGER refuse_") + when + "_" + key + " BEFORE " + when +
                                       " ON settings WHEN NEW.key = '" + key +
                                       "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
    }
  }

  // The "settings-changed" payloads so far.
  std::vector<std::string> changed_keys() const {
    std::vector<std::string> keys;
    // Each payload is expected to be a JSON string; get<std::string>() throws on any other type.
    for (const auto& payload : events_.payloads("settings-changed")) keys.push_back(payload.get<std::string>());
    return keys;
  }

  // Polls done() every 2 ms. done() is checked before the deadline on each pass, so it gets one
  // last look after the limit passes; false means it never held.
  template <typename Predicate>
  static bool eventually(Predicate done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  tamberly::testing::TempDir dir_;
  std::unique_ptr<db::Database> database_;
  FakeDesktop desktop_;
  tamberly::testing::RecordingEvents events_;
  // Shared, so the registry holds it while the tests keep direct access to its call list.
  std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
  core::StateRegistry states_;
  // Last, so that it ends (and waits for the tasks) before what they use goes away.
  core::Runtime runtime_;
};

}  // namespace tamberly::app::testing
