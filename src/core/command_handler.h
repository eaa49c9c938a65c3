// How a named command from a page reaches the program and how its answer goes back.
//
// The shell hands every command that is not one of its own plugin operations to the program's
// ICommandHandler, together with a CommandReply. The handler answers exactly once, at once or
// later from any thread: with a JSON value, or with an error text that the page's `invoke`
// rejects with. Answers are ordered_json: a record's members reach the page in the order the
// record declares them.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tamberly::core {

using CommandOutcome = std::expected<nlohmann::ordered_json, std::string>;

struct CommandRequest {
  std::string name;          // compared byte for byte by the handler
  nlohmann::json args;       // normally an object of named (camelCase) arguments
  std::string window_label;  // the calling window ("main", "widget")
};

// Takes exactly one answer. The first send wins; later ones are ignored. A reply dropped without
// an answer answers with an error, so a page never waits forever. Movable, callable from any
// thread.
class CommandReply {
 public:
  using Sink = std::function<void(CommandOutcome)>;

  CommandReply() = default;
  CommandReply(std::string command_name, Sink sink);
  CommandReply(CommandReply&&) noexcept = default;
  CommandReply& operator=(CommandReply&&) noexcept;
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;
  ~CommandReply();

  void send(CommandOutcome outcome);
  void ok(nlohmann::ordered_json value) { send(std::move(value)); }
  void fail(std::string error_text) { send(std::unexpected(std::move(error_text))); }

  bool answered() const;

 private:
  struct State {
    std::string command_name;
    Sink sink;
    std::atomic<bool> answered{false};
  };
  void abandon();

  std::shared_ptr<State> state_;
};

class ICommandHandler {
 public:
  virtual ~ICommandHandler() = default;
  // Takes the request when `request.name` is one of the program's commands and returns true; the
  // reply is then answered now or later. Returns false for any other name without answering.
  virtual bool handle(CommandRequest request, CommandReply& reply) = 0;
};

// The envelope in which every answer travels to the page: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
nlohmann::ordered_json reply_envelope(const CommandOutcome& outcome);

}  // namespace tamberly::core
