/*
 * Every CommandReply keeps one shared State holding the command name, the sink and an atomic
 * answered flag. send() passes an outcome to the sink only for the first caller. A reply that is
 * destroyed or overwritten while unanswered sends an error in its place.
 */
#include "core/command_handler.h"

#include <fmt/format.h>

namespace tamberly::core {

CommandReply::CommandReply(std::string command_name, Sink sink) : state_(std::make_shared<State>()) {
  state_->command_name = std::move(command_name);
  state_->sink = std::move(sink);
}

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  if (this != &other) {
    abandon();
    state_ = std::move(other.state_);
  }
  return *this;
}

CommandReply::~CommandReply() {
  abandon();
}

void CommandReply::abandon() {
  if (state_ && !state_->answered.load()) {
    send(std::unexpected(fmt::format("command {} ended without an answer", state_->command_name)));
  }
}

void CommandReply::send(CommandOutcome outcome) {
  // exchange sets the flag and returns its old value in one step, so when two threads race only
  // one of them reaches the sink.
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(outcome));
}

bool CommandReply::answered() const {
  return state_ && state_->answered.load();
}

nlohmann::ordered_json reply_envelope(const CommandOutcome& outcome) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  if (outcome) {
    envelope["ok"] = true;
    envelope["value"] = *outcome;
  } else {
    envelope["ok"] = false;
    envelope["error"] = outcome.error();
  }
  return envelope;
}

}  // namespace tamberly::core
