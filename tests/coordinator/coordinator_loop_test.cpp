// The loop: debounce, the decision table, the receive waits and the automatic stops.
#include "coordinator_fixture.h"

#include <nlohmann/json.hpp>

namespace tamberly::coordinator::testing {
namespace {

using Command = CoordinatorCommand;

TEST_F(CoordinatorTest, FirstCommandIsAcceptedAtOnce) {
  // Even with no time passed since creation, the first command is not debounced.
  deliver(Command::StartRecording);  // the clock has not moved since the coordinator was made
  EXPECT_EQ(flow->prepare_calls(), 1);
  EXPECT_EQ(state(), RecordingState::Recording);
}

// Even with steady time at zero, the first command passes the debounce.
TEST(CoordinatorStartup, FirstCommandIsAcceptedOnAClockThatJustStarted) {
  FakeCapture capture;
  auto flow = std::make_shared<FakeFlow>();
  auto created = TranscriptionCoordinator::create(
      CoordinatorServices{std::make_shared<FakeClock>(0s), std::make_shared<RecordingEvents>(),
                          std::make_shared<RecordingSounds>(), std::make_shared<CountingTray>(), flow},
      capture.sender());
  ASSERT_TRUE(created.has_value());
  send_coordinator_command(created->app_state.command_tx, Command::StartRecording);
  ASSERT_EQ(created->coordinator.run_once(), LoopStep::Continue);
  EXPECT_EQ(flow->prepare_calls(), 1);
}

// gap is the time between start and stop; stop_accepted says whether the stop should get past the
// debounce.
struct DebounceCase {
  std::chrono::milliseconds gap;
  bool stop_accepted;
};

class CoordinatorDebounce : public CoordinatorTest, public ::testing::WithParamInterface<DebounceCase> {};

TEST_P(CoordinatorDebounce, StopFollowingTheStartByGap) {
  start_recording();
  clock->advance(GetParam().gap);
  deliver(Command::StopRecording);
  if (GetParam().stop_accepted) {
    EXPECT_EQ(capture.stops(), 1);
    EXPECT_EQ(state(), RecordingState::Processing);
  } else {
    EXPECT_EQ(capture.stops(), 0);
    EXPECT_EQ(state(), RecordingState::Recording);
    EXPECT_EQ(logs.count(spdlog::level::debug, "イベントをデバウンス: StopRecording"), 1u);
  }
}

// The boundary lies at 30 ms: 29 ms is still debounced, 30 ms is accepted.
INSTANTIATE_TEST_SUITE_P(CoordinatorGaps, CoordinatorDebounce,
                         ::testing::Values(DebounceCase{20ms, false}, DebounceCase{29ms, false},
                                           DebounceCase{30ms, true}, DebounceCase{40ms, true}),
                         [](const auto& info) { return std::to_string(info.param.gap.count()) + "ms"; });

TEST_F(CoordinatorTest, RefusedCommandStillCountsForTheDebounce) {
  start_recording();
  clock->advance(40ms);
  deliver(Command::StartRecording);  // passes the debounce, refused by the state
  EXPECT_EQ(logs.count(spdlog::level::debug, "録音開始要求を無視（既に録音中またはProcessing中）"), 1u);
  // Only 20 ms after the refused start, so the stop is debounced even though 60 ms have passed
  // since the accepted start.
  clock->advance(20ms);
  deliver(Command::StopRecording);  // 60 ms after the start, 20 ms after the refused one
  EXPECT_EQ(logs.count(spdlog::level::debug, "イベントをデバウンス: StopRecording"), 1u);
  EXPECT_EQ(capture.stops(), 0);
}

// Two commands queued before any turn; the second arrives 0 ms after the first on the fake clock.
TEST_F(CoordinatorTest, CommandsQueuedDuringAHandlerCollapseIntoTheFirst) {
  start_recording();
  clock->advance(1s);
  // Both arrive while the loop is busy; it receives them back to back.
  send_coordinator_command(app.command_tx, Command::StopRecording);
  send_coordinator_command(app.command_tx, Command::StartRecording);
  // The first turn takes the stop, 1 s after the start, and stops the capture.
  idle_turn();
  // The second turn receives the start with no time passed and debounces it.
  idle_turn();
  EXPECT_EQ(capture.stops(), 1);
  EXPECT_EQ(logs.count(spdlog::level::debug, "イベントをデバウンス: StartRecording"), 1u);
  // The debounced start never reached prepare_recording; the one call is the original start.
  EXPECT_EQ(flow->prepare_calls(), 1);
}

// The state each decision-table row sets up before its command.
enum class Phase { Idle, Recording, Processing };

struct DecisionCase {
  const char* name;
  Phase phase;
  Command command;
  const char* ignored_log;  // null: the handler runs
};

class CoordinatorDecisionTable : public CoordinatorTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(CoordinatorDecisionTable, AcceptedCommandMeetsTheState) {
  const auto& row = GetParam();
  if (row.phase == Phase::Recording) start_recording();
  if (row.phase == Phase::Processing) start_processing();
  // Snapshots taken after the setup, so only the row's command can change them.
  const auto before = state();
  const int prepares = flow->prepare_calls();
  const int stops = capture.stops();
  const auto jobs = flow->job_count();

  // 40 ms clears the 30 ms debounce, so only the state decides the outcome.
  clock->advance(40ms);
  deliver(row.command);

  if (row.ignored_log) {
    EXPECT_EQ(logs.count(spdlog::level::debug, row.ignored_log), 1u);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(flow->prepare_calls(), prepares);
    EXPECT_EQ(capture.stops(), stops);
    EXPECT_EQ(flow->job_count(), jobs);
  } else if (row.command == Command::StartRecording) {
    EXPECT_EQ(flow->prepare_calls(), prepares + 1);
    EXPECT_EQ(state(), RecordingState::Recording);
  } else {
    EXPECT_EQ(capture.stops(), stops + 1);
    EXPECT_EQ(state(), RecordingState::Processing);
  }
}

constexpr const char* kStartIgnored = "録音開始要求を無視（既に録音中またはProcessing中）";
constexpr const char* kStopIgnored = "録音停止要求を無視（録音中ではない）";

// Start is accepted only from Idle and Stop only from Recording; the other four rows are ignored
// with a debug log.
INSTANTIATE_TEST_SUITE_P(
    CoordinatorRows, CoordinatorDecisionTable,
    ::testing::Values(DecisionCase{"StartWhileIdle", Phase::Idle, Command::StartRecording, nullptr},
                      DecisionCase{"StartWhileRecording", Phase::Recording, Command::StartRecording, kStartIgnored},
                      DecisionCase{"StartWhileProcessing", Phase::Processing, Command::StartRecording, kStartIgnored},
                      DecisionCase{"StopWhileIdle", Phase::Idle, Command::StopRecording, kStopIgnored},
                      DecisionCase{"StopWhileRecording", Phase::Recording, Command::StopRecording, nullptr},
                      DecisionCase{"StopWhileProcessing", Phase::Processing, Command::StopRecording, kStopIgnored}),
    [](const auto& info) { return std::string(info.param.name); });

// The receive wait is 100 ms while Recording and 500 ms in Idle and Processing.
TEST_F(CoordinatorTest, WaitsForCommands100msWhileRecordingAnd500msOtherwise) {
  EXPECT_EQ(coordinator->receive_wait(), 500ms);
  start_recording();
  EXPECT_EQ(coordinator->receive_wait(), 100ms);
  clock->advance(40ms);
  deliver(Command::StopRecording);
  ASSERT_EQ(state(), RecordingState::Processing);
  EXPECT_EQ(coordinator->receive_wait(), 500ms);
}

TEST_F(CoordinatorTest, RecordingIsStoppedAfter360Seconds) {
  start_recording();
  // 1 ms short of the 360 s limit, so the idle turn leaves the recording alone.
  clock->advance(359s + 999ms);
  idle_turn();
  EXPECT_EQ(capture.stops(), 0);
  EXPECT_EQ(state(), RecordingState::Recording);

  // At exactly 360 s the timed check stops the recording and hands it on for processing.
  clock->advance(1ms);
  idle_turn();
  EXPECT_EQ(logs.count(spdlog::level::warn, "最大録音時間 (360秒) に達しました。自動停止します"), 1u);
  EXPECT_EQ(capture.stops(), 1);
  EXPECT_EQ(state(), RecordingState::Processing);
}

TEST_F(CoordinatorTest, CommandsPostponeTheLengthCheckUntilAWaitElapses) {
  start_recording();
  clock->advance(400s);
  // 400 s is past the limit, yet this turn makes no stop because it carried a command.
  deliver(Command::StartRecording);  // refused; a turn with a command makes no timed checks
  EXPECT_EQ(capture.stops(), 0);
  // The next turn without a command runs the length check and stops the recording.
  idle_turn();
  EXPECT_EQ(capture.stops(), 1);
}

TEST_F(CoordinatorTest, SilenceMessageStopsTheRecording) {
  start_recording();
  // The silence message goes through the sender the capture got with the Start command.
  capture.send_silence();
  idle_turn();
  EXPECT_EQ(logs.count(spdlog::level::info, "VADから無音自動停止通知を受信しました"), 1u);
  EXPECT_EQ(capture.stops(), 1);
  EXPECT_EQ(state(), RecordingState::Processing);
}

TEST_F(CoordinatorTest, ClosedSilenceChannelIsNotASilenceMessage) {
  start_recording();
  capture.close_silence();  // silence auto-stop off
  // Two idle turns with the channel closed still make no stop.
  idle_turn();
  idle_turn();
  EXPECT_EQ(capture.stops(), 0);
  EXPECT_EQ(state(), RecordingState::Recording);
}

TEST_F(CoordinatorTest, DisconnectingDuringARecordingStopsItAndEndsTheLoop) {
  start_recording();
  // Dropping the fixture's sender disconnects the command channel, which run_once reports as
  // Finished.
  app.command_tx = CoordinatorCommandSender();  // the last sender
  EXPECT_EQ(coordinator->run_once(), LoopStep::Finished);
  EXPECT_EQ(logs.count(spdlog::level::info, "Coordinatorチャネルが切断されました。終了します"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::warn, "Coordinator終了時に録音中でした。強制停止します"), 1u);
  EXPECT_EQ(capture.stops(), 1);
  // The forced stop still hands the recording to the flow as a job.
  EXPECT_EQ(flow->job_count(), 1u);  // its processing still runs
}

TEST_F(CoordinatorTest, DisconnectingWhileIdleJustEndsTheLoop) {
  app.command_tx = CoordinatorCommandSender();
  EXPECT_EQ(coordinator->run_once(), LoopStep::Finished);
  EXPECT_EQ(capture.stops(), 0);
  // No forced-stop warning, since nothing was recording.
  EXPECT_FALSE(logs.contains("強制停止"));
}

}  // namespace
}  // namespace tamberly::coordinator::testing
