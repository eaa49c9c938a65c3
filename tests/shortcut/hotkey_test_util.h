// A stand-in for the transcription coordinator in the hotkey tests: the receiving end of the command
// channel and the recording state, which a test sets as the coordinator would.
#pragma once

#include "shortcut/coordinator_link.h"

#include <chrono>
#include <memory>
#include <vector>

namespace tamberly::shortcut::testing {

class FakeCoordinator {
 public:
  FakeCoordinator() {
    auto [tx, rx] = core::make_channel<CoordinatorCommand>();
    link_ = {std::move(tx), std::make_shared<SharedRecordingState>()};
    rx_ = std::move(rx);
  }

  const CoordinatorLink& link() const { return link_; }

  void set_state(RecordingState state) {
    std::lock_guard lock(link_.recording_state->mutex);
    link_.recording_state->value = state;
  }

  // Everything sent so far, without waiting.
  std::vector<CoordinatorCommand> take() {
    std::vector<CoordinatorCommand> commands;
    while (auto command = rx_.try_recv()) commands.push_back(*command);
    return commands;
  }

  // The next command sent within `timeout`, or nothing.
  std::optional<CoordinatorCommand> next(std::chrono::milliseconds timeout) {
    auto command = rx_.recv_for(timeout);
    if (!command) return std::nullopt;
    return *command;
  }

 private:
  CoordinatorLink link_;
  core::Receiver<CoordinatorCommand> rx_;
};

}  // namespace tamberly::shortcut::testing
