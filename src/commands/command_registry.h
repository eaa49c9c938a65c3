// The command registry: the one declaration of the interface between the web interface and the
// core. It lists the 64 commands in their fixed order, each with its name, its wire arguments (the
// JSON member keys are their camelCase forms), the managed states its handler takes, its result
// kind and type, whether it runs on the event-loop thread or as a task, and its doc text; and the
// record types the commands reach (type_collection.h).
//
// Built once at start-up, before the shell; read-only afterwards. The dispatcher decodes arguments
// by it, and the web interface's bindings are checked against its JSON form.
#pragma once

#include "commands/type_collection.h"
#include "commands/wire_type.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::commands {

enum class ResultKind {
  ValueOrError,  // the value of `result_type`, or an error text
  BareValue,     // the value of `result_type`; cannot fail
  None,          // nothing; cannot fail
};

enum class CommandMode {
  Sync,   // runs at once on the thread that delivers the request (the event-loop thread)
  Async,  // runs as a task on the runtime's task pool
};

struct CommandArgument {
  std::string name;  // snake_case, as the handler declares it
  WireType type;

  std::string key() const { return wire_key(name); }
};

// A shared object the dispatcher hands the handler besides the wire arguments.
struct ManagedState {
  std::string name;  // the parameter name ("db", "model_manager", ...)
  std::string type;  // the state's type ("Database", "ModelManager", ...)

  std::string key() const { return wire_key(name); }
};

struct CommandEntry {
  std::string name;
  std::vector<CommandArgument> arguments;
  std::vector<ManagedState> states;
  bool takes_app_handle = false;
  ResultKind result_kind = ResultKind::ValueOrError;
  WireType result_type;  // unit for None
  CommandMode mode = CommandMode::Async;
  std::string docs;
};

class CommandRegistry {
 public:
  // Builds the command list and its type collection.
  CommandRegistry();
  CommandRegistry(const CommandRegistry&) = delete;
  CommandRegistry& operator=(const CommandRegistry&) = delete;

  const std::vector<CommandEntry>& commands() const { return commands_; }
  const TypeCollection& types() const { return types_; }

  // The entry whose name equals `name` byte for byte, or nullptr.
  const CommandEntry* find(std::string_view name) const;

 private:
  TypeCollection types_;
  std::vector<CommandEntry> commands_;
};

// Takes the registry's empty type collection, returns the 64 entries in the fixed order, and leaves
// every record type they reach in the collection.
std::vector<CommandEntry> build_command_registry(TypeCollection& types);

// The binding name of a command: "get_app_version" -> "getAppVersion".
std::string binding_name(std::string_view command_name);

std::string_view result_kind_name(ResultKind kind);    // "value_or_error", "bare_value", "none"
std::string_view command_mode_name(CommandMode mode);  // "sync", "async"

// {"commands": [{"name", "binding", "arguments": [{"name","key","type"}], "states": [{"name","key",
//  "type"}], "app": bool, "result": {"kind","type"}, "mode", "docs"}...], "types": [RecordType...]}
nlohmann::ordered_json registry_to_json(const CommandRegistry& registry);

}  // namespace tamberly::commands
