// Extra commands present only when the program runs under WebDriver for end-to-end tests
// (--automation). They let a test reach parts of the core that no page command reaches yet.
#pragma once

#include "core/command_handler.h"
#include "core/event_sink.h"
#include "core/runtime.h"

namespace tamberly::app {

class AutomationCommands final : public core::ICommandHandler {
 public:
  AutomationCommands(core::ICommandHandler& next, core::Runtime& runtime, core::IEventSink& events)
      : next_(next), runtime_(runtime), events_(events) {}

  // "automation_emit_from_pool" {event, payload}: emits the event from a task-pool thread.
  // Everything else goes to `next`.
  bool handle(core::CommandRequest request, core::CommandReply& reply) override;

 private:
  core::ICommandHandler& next_;
  core::Runtime& runtime_;
  core::IEventSink& events_;
};

}  // namespace tamberly::app
