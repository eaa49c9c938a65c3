// The two commands the rest of the program sends to the coordinator (hotkeys, tray, widget,
// `toggle_recording`). Sending never blocks; the coordinator decides what a command means in the
// current state.
#pragma once

#include "core/channel.h"

#include <cstdint>
#include <string_view>

namespace tamberly::coordinator {

enum class CoordinatorCommand : std::uint8_t {
  StartRecording,
  StopRecording,
};

// The form logs show: "StartRecording", "StopRecording".
constexpr std::string_view command_name(CoordinatorCommand command) {
  return command == CoordinatorCommand::StartRecording ? "StartRecording" : "StopRecording";
}

using CoordinatorCommandSender = core::Sender<CoordinatorCommand>;
using CoordinatorCommandReceiver = core::Receiver<CoordinatorCommand>;

// Puts `command` on the coordinator's channel. When the coordinator has ended the command is lost:
// the failure is logged, the caller learns nothing. Nothing is debounced here. Any thread.
void send_coordinator_command(const CoordinatorCommandSender& sender, CoordinatorCommand command);

}  // namespace tamberly::coordinator
