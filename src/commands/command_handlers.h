// The table that binds each command of the registry to the body that answers it.
//
// A handler reads its decoded arguments and shared objects from the CommandCall and answers the
// JSON value (ordered members) or the error text. The bodies themselves live in the command-group
// files (history_commands, settings_commands, ...) and the services; a handler only unpacks,
// calls and packs.
//
// A command whose subsystem is not built into the program yet answers NOT_AVAILABLE_TEXT; those of
// result kind none or bare value (which cannot fail) log it and answer their neutral value instead.
// A subsystem that comes later replaces its entries here with its real handlers.
#pragma once

#include "shell/command_handler.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tamberly::commands {

class CommandCall;

using CommandHandler = std::function<shell::CommandOutcome(const CommandCall& call)>;
using CommandHandlers = std::map<std::string, CommandHandler, std::less<>>;

// "この機能はまだ利用できません: {command}".
inline constexpr std::string_view NOT_AVAILABLE_TEXT = "この機能はまだ利用できません: {}";
std::string not_available_text(std::string_view command);

// The handler of every one of the 64 commands.
CommandHandlers make_command_handlers();

}  // namespace tamberly::commands
