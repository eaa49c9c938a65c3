/*
 * Adapts the coordinator's AppState to the hotkeys' dictation port. activity() reads the recording
 * state held in AppState, and request() turns a hotkey request into a coordinator command sent on
 * its command channel.
 */
#include "app/hotkey_dictation_port.h"

namespace tamberly::app {
namespace {

class CoordinatorDictationPort final : public shortcut::IDictationPort {
 public:
  explicit CoordinatorDictationPort(coordinator::AppState app_state) : app_state_(std::move(app_state)) {}

  shortcut::DictationActivity activity() const override {
    // Any recording state other than Idle counts as Busy.
    const bool idle = coordinator::recording_state(*app_state_.recording_state) == models::RecordingState::Idle;
    return idle ? shortcut::DictationActivity::Idle : shortcut::DictationActivity::Busy;
  }

  void request(shortcut::HotkeyRequest request) override {
    // Every request other than StartRecording becomes StopRecording.
    coordinator::send_coordinator_command(app_state_.command_tx, request == shortcut::HotkeyRequest::StartRecording
                                                                     ? coordinator::CoordinatorCommand::StartRecording
                                                                     : coordinator::CoordinatorCommand::StopRecording);
  }

 private:
  coordinator::AppState app_state_;
};

}  // namespace

shortcut::DictationPortPtr coordinator_dictation_port(coordinator::AppState app_state) {
  return std::make_shared<CoordinatorDictationPort>(std::move(app_state));
}

}  // namespace tamberly::app
