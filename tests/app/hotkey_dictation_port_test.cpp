// The hotkeys' port as the start-up wires it: requests reach the coordinator's channel, and only
// the Idle recording state counts as idle.
#include "app/hotkey_dictation_port.h"

#include <gtest/gtest.h>

namespace tamberly::app {
namespace {

using coordinator::CoordinatorCommand;
using shortcut::DictationActivity;
using shortcut::HotkeyRequest;

TEST(HotkeyDictationPort, RequestsReachTheCoordinatorAndOnlyIdleIsIdle) {
  auto [tx, rx] = core::make_channel<CoordinatorCommand>();
  const auto state = std::make_shared<coordinator::SharedRecordingState>();
  const auto port = coordinator_dictation_port(coordinator::AppState{std::move(tx), state});

  port->request(HotkeyRequest::StartRecording);
  port->request(HotkeyRequest::StopRecording);
  EXPECT_EQ(rx.try_recv(), CoordinatorCommand::StartRecording);
  EXPECT_EQ(rx.try_recv(), CoordinatorCommand::StopRecording);

  const std::pair<models::RecordingState, DictationActivity> cases[] = {
      {models::RecordingState::Idle, DictationActivity::Idle},
      {models::RecordingState::Recording, DictationActivity::Busy},
      {models::RecordingState::Processing, DictationActivity::Busy},
  };
  for (const auto& [recording, activity] : cases) {
    state->with_lock([&](models::RecordingState& value) { value = recording; });
    EXPECT_EQ(port->activity(), activity);
  }
}

}  // namespace
}  // namespace tamberly::app
