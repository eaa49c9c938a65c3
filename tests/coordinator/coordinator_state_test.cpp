/*
 * Checks the coordinator's shared recording state and its command channel, using the fakes from
 * coordinator_fakes.h and a LogCapture that collects log records. The tests fix the two text forms
 * of RecordingState. They check that emit_recording_state stores the new state whether or not the
 * event can be sent, and that the transition log comes before the announcement. They check that
 * finish_processing goes back to Idle and refreshes the tray, and that a send after the
 * coordinator is gone is logged with the channel's error. Creation must refuse a services bundle
 * whose flow is null and name that missing part.
 */
#include "coordinator/app_state.h"
#include "coordinator/recording_flow.h"
#include "coordinator/transcription_coordinator.h"
#include "coordinator_fakes.h"
#include "log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamberly::coordinator {
namespace {

using namespace testing;
using tamberly::testing::LogCapture;

// The JSON form is lower case and the log form is capitalised. Each of the three rows must
// serialise to its JSON string, name itself by its log form and parse back from JSON to the same
// state.
TEST(CoordinatorTypes, RecordingStateHasItsJsonAndLogForms) {
  struct Row {
    RecordingState state;
    const char* json;
    const char* log;
  };
  for (const Row& row :
       {Row{RecordingState::Idle, "idle", "Idle"}, Row{RecordingState::Recording, "recording", "Recording"},
        Row{RecordingState::Processing, "processing", "Processing"}}) {
    // Labels any failure inside the loop with the row's log name, so a failing state can be told
    // apart from the others.
    SCOPED_TRACE(row.log);
    EXPECT_EQ(nlohmann::json(row.state), nlohmann::json(row.json));  // a bare JSON string
    EXPECT_EQ(models::recording_state_name(row.state), row.log);
    EXPECT_EQ(nlohmann::json(row.json).get<RecordingState>(), row.state);
  }
  // JSON parsing is strict about spelling: the capitalised log form is not accepted and throws
  // std::invalid_argument instead of mapping to Idle.
  EXPECT_THROW((void)nlohmann::json("Idle").get<RecordingState>(), std::invalid_argument);
  EXPECT_EQ(command_name(CoordinatorCommand::StartRecording), "StartRecording");
  EXPECT_EQ(command_name(CoordinatorCommand::StopRecording), "StopRecording");
}

TEST(CoordinatorSharedState, EmitStoresTheStateAndAnnouncesItOnceAfterTheTransitionLog) {
  LogCapture logs;
  RecordingEvents events;
  SharedRecordingState state;
  EXPECT_EQ(recording_state(state), RecordingState::Idle);

  emit_recording_state(events, state, RecordingState::Recording);

  EXPECT_EQ(recording_state(state), RecordingState::Recording);
  EXPECT_EQ(events.states(), std::vector<nlohmann::json>{"recording"});
  const auto records = logs.records();
  // Finds the first record with exactly this message, so comparing the two iterators checks that
  // the transition was logged earlier in capture order than the announcement.
  auto at = [&](std::string_view text) {
    return std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.message == text; });
  };
  const auto transition = at("状態遷移: Idle → Recording");
  const auto emitted = at("recording-state-changedイベントを発行: Recording");
  ASSERT_NE(transition, records.end());
  ASSERT_NE(emitted, records.end());
  EXPECT_LT(transition, emitted);
  // Checks the transition record's target.
  EXPECT_EQ(transition->target, "tamberly::coordinator");
}

TEST(CoordinatorSharedState, FailedEmissionIsLoggedAndKeepsTheNewState) {
  LogCapture logs;
  RecordingEvents events;
  // From here on every event emission fails with "window is gone", and the expected error log must
  // carry that text after its prefix.
  events.fail_from_now_on();
  SharedRecordingState state;

  emit_recording_state(events, state, RecordingState::Recording);

  // The new state is stored even though the event never went out, so the shared state and the
  // window's view can differ after a failure.
  EXPECT_EQ(recording_state(state), RecordingState::Recording);
  EXPECT_EQ(logs.count(spdlog::level::err, "recording-state-changedイベントの発行に失敗: window is gone"), 1u);
  // When the send fails, no success message is logged at all.
  EXPECT_FALSE(logs.contains("recording-state-changedイベントを発行"));
}

TEST(CoordinatorSharedState, FinishProcessingReturnsToIdleAndSaysSo) {
  LogCapture logs;
  RecordingEvents events;
  CountingTray tray;
  SharedRecordingState state;
  // Sets the state directly under the lock, without logging or emitting, so only the output of
  // finish_processing is counted below.
  state.with_lock([](RecordingState& s) { s = RecordingState::Processing; });

  finish_processing(events, tray, state);

  EXPECT_EQ(recording_state(state), RecordingState::Idle);
  EXPECT_EQ(tray.refreshes, 1);
  EXPECT_EQ(events.states(), std::vector<nlohmann::json>{"idle"});
  EXPECT_EQ(logs.count(spdlog::level::debug, "状態遷移: Processing → Idle"), 1u);

  events.fail_from_now_on();
  finish_processing(events, tray, state);
  // A failed send from finish_processing is logged at warn, while the same failure in
  // emit_recording_state is logged at err.
  EXPECT_EQ(logs.count(spdlog::level::warn, "recording-state-changedイベントの発行に失敗: window is gone"), 1u);
}

// Builds a complete bundle of fakes. Tests that check validation null out one member of it.
CoordinatorServices fake_services() {
  return CoordinatorServices{std::make_shared<FakeClock>(), std::make_shared<RecordingEvents>(),
                             std::make_shared<RecordingSounds>(), std::make_shared<CountingTray>(),
                             std::make_shared<FakeFlow>()};
}

TEST(CoordinatorSend, CommandSentAfterTheCoordinatorEndedIsLoggedWithTheChannelError) {
  auto [capture_tx, capture_rx] = core::make_channel<audio::CaptureCommand>();
  auto created = TranscriptionCoordinator::create(fake_services(), capture_tx);
  ASSERT_TRUE(created.has_value()) << created.error();
  AppState app = created->app_state;
  // Moves the coordinator into an optional so the test can destroy it at a chosen moment. The
  // expected is then overwritten so no moved-from coordinator is left in it.
  auto coordinator = std::make_optional(std::move(created->coordinator));
  created = std::unexpected("moved");
  EXPECT_EQ(recording_state(*app.recording_state), RecordingState::Idle);

  LogCapture logs;
  send_coordinator_command(app.command_tx, CoordinatorCommand::StartRecording);
  EXPECT_TRUE(logs.records().empty());  // a send that works leaves no trace

  coordinator.reset();  // what the thread does when its loop returns
  send_coordinator_command(app.command_tx, CoordinatorCommand::StartRecording);

  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::err);
  EXPECT_EQ(records[0].target, "tamberly::coordinator");
  // The channel's own error text is appended after the log's prefix.
  EXPECT_EQ(records[0].message, "Coordinatorへのイベント送信に失敗: sending on a closed channel");
}

TEST(CoordinatorCreate, IncompleteServicesAreRefusedWithTheMissingOne) {
  auto services = fake_services();
  services.flow = nullptr;
  // A default-constructed capture sender is passed. The expected error names only the missing
  // flow.
  auto created = TranscriptionCoordinator::create(services, audio::CaptureCommandSender());
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "coordinator: no recording flow");
}

}  // namespace
}  // namespace tamberly::coordinator
