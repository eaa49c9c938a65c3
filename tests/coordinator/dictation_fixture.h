// A whole dictation on the test's thread: the coordinator with the program's DictationFlow over a real
// database file (with the seeded format categories) and the real task pools, a fake capture thread
// (whose sample count the test chooses), a window in front that the test sets, and recorders for
// events, sounds, tray, notifications, pipeline and output.
#pragma once

#include "../db/db_test_util.h"
#include "coordinator/dictation_flow.h"
#include "coordinator/transcription_coordinator.h"
#include "coordinator_fakes.h"
#include "core/runtime.h"
#include "dictation_fakes.h"
#include "log_capture.h"
#include "services/settings_service.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tamberly::coordinator::testing {

// Waits up to `limit` for `done`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class DictationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = db::testing::open_or_fail(dir / "Tamberly.db");
    ASSERT_TRUE(database);
    secrets->put("openai-api-key", "sk-test");  // the default mode "online" needs one
    auto made = DictationFlow::create(DictationServices{database, secrets, dir / "models", foreground, events, notifier,
                                                        tray, sounds, pipeline, output, &runtime},
                                      config);
    ASSERT_TRUE(made) << made.error();
    flow = *made;
    auto created = TranscriptionCoordinator::create(
        CoordinatorServices{clock, events, sounds, tray, flow}, capture.sender(),
        // The fake capture always answers here: the limits only bound a failure, so they stay far
        // above any delay a busy machine puts between the command and the answer.
        CoordinatorConfig{.start_reply_timeout_ms = 10s, .stop_reply_timeout_ms = 10s});
    ASSERT_TRUE(created.has_value()) << created.error();
    coordinator.emplace(std::move(created->coordinator));
    app = created->app_state;
  }

  void TearDown() override {
    // A hanging pipeline would keep the runtime from ending.
    pipeline->release();
  }

  // Stores a setting as update_setting would: `json` is the value's JSON text.
  void set(std::string_view key, std::string_view json) {
    auto guard = database->lock();
    ASSERT_TRUE(services::set_setting(*guard, key, json));
  }
  void sql(std::string_view statements) {
    auto guard = database->lock();
    ASSERT_TRUE(guard->execute_batch(statements));
  }
  // Puts a model file into the models folder, as a finished download would.
  void put_model_file(const std::string& filename) {
    std::filesystem::create_directories(dir / "models");
    std::ofstream(dir / "models" / filename) << "model";
  }

  RecordingState state() const { return recording_state(*app.recording_state); }

  // Sends `command` 40 ms after the previous one (past the debounce) and lets the coordinator take it.
  void deliver(CoordinatorCommand command) {
    clock->advance(40ms);
    send_coordinator_command(app.command_tx, command);
    ASSERT_EQ(coordinator->run_once(), LoopStep::Continue);
  }

  // A recording of `sample_count` samples, started and stopped.
  void dictate(std::size_t sample_count) {
    capture.record_samples(sample_count);
    deliver(CoordinatorCommand::StartRecording);
    ASSERT_EQ(state(), RecordingState::Recording);
    deliver(CoordinatorCommand::StopRecording);
  }
  // Waits until the processing has put the state back to Idle.
  void wait_for_idle() {
    ASSERT_TRUE(eventually([&] {
      const auto states = events->states();
      return state() == RecordingState::Idle && !states.empty() && states.back() == "idle";
    })) << "the processing did not end";
  }

  std::vector<nlohmann::json> error_codes() const { return events->payloads("transcription-error"); }

  tamberly::testing::LogCapture logs;
  tamberly::testing::TempDir dir;
  DictationConfig config;
  std::shared_ptr<db::Database> database;
  core::Runtime runtime;
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<FakeForegroundWindow> foreground = std::make_shared<FakeForegroundWindow>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<ScriptedPipeline> pipeline = std::make_shared<ScriptedPipeline>();
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<RecordingSounds> sounds = std::make_shared<RecordingSounds>();
  std::shared_ptr<CountingTray> tray = std::make_shared<CountingTray>();
  std::shared_ptr<DictationFlow> flow;
  FakeCapture capture;
  std::optional<TranscriptionCoordinator> coordinator;
  AppState app;
};

}  // namespace tamberly::coordinator::testing
