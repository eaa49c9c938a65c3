// The widget's recording commands through the dispatcher, over the coordinator's channel and shared
// state (the test reads the channel where the coordinator would).
#include "commands/recording_commands.h"

#include <gtest/gtest.h>

#include "dispatcher_fixture.h"
#include "log_capture.h"

namespace tamberly::commands::testing {
namespace {

using coordinator::CoordinatorCommand;
using models::RecordingState;
using tamberly::testing::LogCapture;

// Registers the coordinator's AppState, which holds the channel sender and the shared state. The
// fixture keeps the receiver so a test can read the channel where the coordinator would.
class RecordingCommandsTest : public DispatcherTest {
 protected:
  void register_app_state() {
    auto [tx, rx] = core::make_channel<CoordinatorCommand>();
    commands_.emplace(std::move(rx));
    state_ = std::make_shared<coordinator::SharedRecordingState>();
    // Managed state is what the dispatcher hands to the recording commands.
    states_.manage(std::make_shared<coordinator::AppState>(coordinator::AppState{std::move(tx), state_}));
  }
  void set_state(RecordingState next) {
    // Writes the state under the shared lock, as the coordinator would.
    state_->with_lock([next](RecordingState& value) { value = next; });
  }
  // What reached the coordinator's channel so far.
  std::vector<CoordinatorCommand> sent() {
    std::vector<CoordinatorCommand> out;
    while (auto command = commands_->try_recv()) out.push_back(*command);
    return out;
  }

  std::shared_ptr<coordinator::SharedRecordingState> state_;
  // Optional so that a test can drop the receiver, which makes the channel look like an ended
  // coordinator.
  std::optional<coordinator::CoordinatorCommandReceiver> commands_;
};

TEST_F(RecordingCommandsTest, ToggleStartsWhenIdleStopsWhenRecordingAndLeavesAProcessingDictationAlone) {
  register_app_state();
  struct Case {
    RecordingState state;
    std::vector<CoordinatorCommand> sent;
  };
  // Idle sends a start and Recording sends a stop. Processing sends nothing and logs one debug
  // line.
  const Case cases[] = {
      {RecordingState::Idle, {CoordinatorCommand::StartRecording}},
      {RecordingState::Recording, {CoordinatorCommand::StopRecording}},
      {RecordingState::Processing, {}},
  };
  for (const auto& c : cases) {
    set_state(c.state);
    LogCapture log;
    const Answer answer = call("toggle_recording");
    ASSERT_TRUE(answer.outcome) << answer.outcome.error();
    // Toggle answers null in every state.
    EXPECT_EQ(*answer.outcome, nullptr);
    EXPECT_EQ(sent(), c.sent) << models::recording_state_name(c.state);
    EXPECT_EQ(log.count(spdlog::level::debug, "toggle_recording: 現在の状態 (Processing) では操作不可"),
              c.state == RecordingState::Processing ? 1u : 0u);
  }
}

TEST_F(RecordingCommandsTest, TheStateIsAnsweredAsItsJsonText) {
  register_app_state();
  for (const auto& [state, text] : {std::pair{RecordingState::Idle, "idle"},
                                    {RecordingState::Recording, "recording"},
                                    {RecordingState::Processing, "processing"}}) {
    set_state(state);
    const Answer answer = call("get_recording_state");
    ASSERT_TRUE(answer.outcome);
    // The answer is the bare JSON string of the state name.
    EXPECT_EQ(*answer.outcome, text);
  }
}

TEST_F(RecordingCommandsTest, ACoordinatorThatHasEndedLosesTheCommandWithALogAndTheCallStillSucceeds) {
  register_app_state();
  // With the receiver gone the send fails. The command logs one error and still answers success.
  commands_.reset();
  LogCapture log;
  const Answer answer = call("toggle_recording");
  ASSERT_TRUE(answer.outcome);
  EXPECT_EQ(log.count(spdlog::level::err, "Coordinatorへのイベント送信に失敗"), 1u);
}

TEST_F(RecordingCommandsTest, WithoutTheCoordinatorsStateBothCommandsSaySo) {
  // Without register_app_state, both commands are refused with the dispatcher's text naming the
  // field `state`.
  for (const char* name : {"toggle_recording", "get_recording_state"}) {
    const Answer answer = call(name);
    ASSERT_FALSE(answer.outcome) << name;
    EXPECT_EQ(answer.outcome.error(), std::string("state not managed for field `state` on command `") + name +
                                          "`: it is not registered with the application");
  }
}

}  // namespace
}  // namespace tamberly::commands::testing
