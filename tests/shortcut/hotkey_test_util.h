// A stand-in for the transcription coordinator in the hotkey tests: the receiving end of the command
// channel and the recording state, which a test sets as the coordinator would.
#pragma once

#include "coordinator/app_state.h"

#include <chrono>
#include <memory>
#include <vector>

namespace tamberly::shortcut::testing {

class FakeCoordinator {
 public:
  FakeCoordinator() {
    auto [tx, rx] = core::make_channel<coordinator::CoordinatorCommand>();
    link_ = {std::move(tx), std::make_shared<coordinator::SharedRecordingState>()};
    rx_ = std::move(rx);
  }

  const coordinator::AppState& link() const { return link_; }

  void set_state(models::RecordingState state) {
    link_.recording_state->with_lock([&](models::RecordingState& value) { value = state; });
  }

  // Everything sent so far, without waiting.
  std::vector<coordinator::CoordinatorCommand> take() {
    std::vector<coordinator::CoordinatorCommand> commands;
    while (auto command = rx_.try_recv()) commands.push_back(*command);
    return commands;
  }

  // The next command sent within `timeout`, or nothing.
  std::optional<coordinator::CoordinatorCommand> next(std::chrono::milliseconds timeout) {
    auto command = rx_.recv_for(timeout);
    if (!command) return std::nullopt;
    return *command;
  }

 private:
  coordinator::AppState link_;
  core::Receiver<coordinator::CoordinatorCommand> rx_;
};

}  // namespace tamberly::shortcut::testing
