/*
 * Handles automation_emit_from_pool: after checking that `event` is a string, it moves the reply
 * into a shared pointer so that the spawned task can emit the event with its payload (null when
 * absent) and then answer ok.
 */
#include "app/automation_commands.h"

namespace tamberly::app {

bool AutomationCommands::handle(core::CommandRequest request, core::CommandReply& reply) {
  if (request.name != "automation_emit_from_pool") return next_.handle(std::move(request), reply);
  const auto& args = request.args;
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    reply.fail("invalid args `event` for command `automation_emit_from_pool`: expected a string");
    return true;
  }
  auto shared_reply = std::make_shared<core::CommandReply>(std::move(reply));
  runtime_.spawn("automation_emit_from_pool", [this, args, shared_reply] {
    events_.emit(args["event"].get<std::string>(), args.value("payload", nlohmann::json()));
    shared_reply->ok(nullptr);
  });
  return true;
}

}  // namespace tamberly::app
