// A coordinator driven turn by turn on the test's thread, with a fake clock and a fake capture thread.
#pragma once

#include "coordinator/transcription_coordinator.h"
#include "coordinator_fakes.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <optional>

namespace tamberly::coordinator::testing {

class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short answer waits keep the time-out cases quick; everything else runs as in the program.
    auto created = TranscriptionCoordinator::create(
        CoordinatorServices{clock, events, sounds, tray, flow}, capture.sender(),
        CoordinatorConfig{.start_reply_timeout_ms = 300ms, .stop_reply_timeout_ms = 300ms});
    ASSERT_TRUE(created.has_value()) << created.error();
    coordinator.emplace(std::move(created->coordinator));
    app = created->app_state;
  }

  RecordingState state() const { return recording_state(*app.recording_state); }

  // Sends `command` and lets the coordinator take it.
  void deliver(CoordinatorCommand command) {
    send_coordinator_command(app.command_tx, command);
    ASSERT_EQ(coordinator->run_once(), LoopStep::Continue);
  }
  // A turn without a command: the wait elapses and the timed checks run.
  void idle_turn() { ASSERT_EQ(coordinator->run_once(), LoopStep::Continue); }

  void start_recording() {
    deliver(CoordinatorCommand::StartRecording);
    ASSERT_EQ(state(), RecordingState::Recording);
  }
  // A recording stopped 40 ms later with enough samples: the state is Processing.
  void start_processing() {
    start_recording();
    clock->advance(40ms);
    deliver(CoordinatorCommand::StopRecording);
    ASSERT_EQ(state(), RecordingState::Processing);
  }

  tamberly::testing::LogCapture logs;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::shared_ptr<RecordingSounds> sounds = std::make_shared<RecordingSounds>();
  std::shared_ptr<CountingTray> tray = std::make_shared<CountingTray>();
  std::shared_ptr<FakeFlow> flow = std::make_shared<FakeFlow>();
  FakeCapture capture;
  std::optional<TranscriptionCoordinator> coordinator;
  AppState app;
};

}  // namespace tamberly::coordinator::testing
