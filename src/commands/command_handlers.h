// The table that binds each command of the registry to the body that answers it.
//
// A handler reads its decoded arguments and shared objects from the CommandCall and answers the
// JSON value (ordered members) or the error text. The bodies themselves live in the command-group
// files (history_commands, settings_commands, ...) and the services; a handler only unpacks,
// calls and packs.
//
// A shared object a handler needs but finds unregistered (outside the program: a tool, a test) is
// an internal error: it answers the state-not-managed text, or, for the commands of result kind
// none or bare value (which cannot fail), logs it and answers their neutral value.
#pragma once

#include "core/command_handler.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tamberly::commands {

class CommandCall;

using CommandHandler = std::function<core::CommandOutcome(const CommandCall& call)>;
using CommandHandlers = std::map<std::string, CommandHandler, std::less<>>;

// The handler of every one of the 64 commands.
CommandHandlers make_command_handlers();

}  // namespace tamberly::commands
