// The program's commands as the shell delivers them. Only the application version is answered
// here for now; the full command table joins later.
#pragma once

#include "app/app_context.h"
#include "shell/command_handler.h"

namespace tamberly::app {

class AppCommands final : public shell::ICommandHandler {
 public:
  explicit AppCommands(const ApplicationContext& context) : context_(context) {}
  bool handle(shell::CommandRequest request, shell::CommandReply& reply) override;

 private:
  const ApplicationContext& context_;
};

}  // namespace tamberly::app
