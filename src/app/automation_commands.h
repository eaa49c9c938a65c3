// Extra commands present only when the program runs under WebDriver for end-to-end tests
// (--automation). They let a test reach parts of the core that no page command reaches yet.
#pragma once

#include "core/event_sink.h"
#include "core/runtime.h"
#include "shell/command_handler.h"

namespace tamberly::app {

class AutomationCommands final : public shell::ICommandHandler {
 public:
  AutomationCommands(shell::ICommandHandler& next, core::Runtime& runtime, core::IEventSink& events)
      : next_(next), runtime_(runtime), events_(events) {}

  // "automation_emit_from_pool" {event, payload}: emits the event from a task-pool thread.
  // Everything else goes to `next`.
  bool handle(shell::CommandRequest request, shell::CommandReply& reply) override;

 private:
  shell::ICommandHandler& next_;
  core::Runtime& runtime_;
  core::IEventSink& events_;
};

}  // namespace tamberly::app
