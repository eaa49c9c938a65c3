/*
 * Answers get_app_version with the package version's text and declines every other command by
 * returning false.
 */
#include "app/app_commands.h"

namespace tamberly::app {

bool AppCommands::handle(shell::CommandRequest request, shell::CommandReply& reply) {
  if (request.name == "get_app_version") {
    reply.ok(context_.package.version.text());
    return true;
  }
  return false;
}

}  // namespace tamberly::app
