// The single entry through which every command of the web interface reaches the core.
//
// The shell hands it one request at a time (name, argument object, answer). The dispatcher finds the
// command by exact name in the registry, reads the declared arguments by their camelCase keys, and
// runs the command's handler: a synchronous command at once on the delivering thread (the
// event-loop thread in the program, the calling thread in tools and tests), an asynchronous one as a
// task on the runtime's task pool, which answers when it is done. Any number of asynchronous
// commands may run at once; nothing orders their answers.
//
// Answers: the handler's value as JSON; a command without a value (or of result kind none) answers
// null; a failure answers its text. A name that is not a command is left to the shell ("Command {}
// not found"). A command the registry declares but no handler serves answers that as an internal
// error. A handler that throws answers with what it threw; the process goes on.
//
// Thread-safety: handle() may be called from any thread. The dispatcher keeps no state between
// requests; its tasks share ownership of the handlers and the context, so a task still queued when
// the dispatcher goes away runs safely.
#pragma once

#include "commands/command_context.h"
#include "commands/command_handlers.h"
#include "commands/command_registry.h"
#include "core/command_handler.h"

#include <memory>

namespace tamberly::commands {

class Dispatcher final : public core::ICommandHandler {
 public:
  // `registry` must outlive the dispatcher and every task it started.
  Dispatcher(const CommandRegistry& registry, CommandContext context, CommandHandlers handlers);

  bool handle(core::CommandRequest request, core::CommandReply& reply) override;

 private:
  struct Shared;
  static void run(Shared& shared, const CommandEntry& entry, const core::CommandRequest& request,
                  core::CommandReply& reply);

  const CommandRegistry& registry_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tamberly::commands
