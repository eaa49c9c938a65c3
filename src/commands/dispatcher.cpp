/*
 * Routes each command request by name to its handler, either at once on the calling thread or as a
 * task on the runtime pool, following the entry's mode. The context and handler table sit in one
 * shared Shared object so that a spawned task keeps them alive after handle returns. run decodes
 * the wire arguments against the entry, finds the handler, wraps everything in a CommandCall and
 * answers through the reply: a decoding error, a missing handler or a thrown std::exception each
 * become a failure text.
 */
#include "commands/dispatcher.h"

#include "commands/command_args.h"
#include "core/logging.h"

#include <fmt/format.h>

#include <exception>

namespace tamberly::commands {

struct Dispatcher::Shared {
  CommandContext context;
  CommandHandlers handlers;
};

// Example: key "db" on command "list_dictionary" names both in backticks.
std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return fmt::format("state not managed for field `{}` on command `{}`: it is not registered with the application", key,
                     command);
}

Dispatcher::Dispatcher(const CommandRegistry& registry, CommandContext context, CommandHandlers handlers)
    : registry_(registry), shared_(std::make_shared<Shared>(Shared{std::move(context), std::move(handlers)})) {}

bool Dispatcher::handle(core::CommandRequest request, core::CommandReply& reply) {
  const CommandEntry* entry = registry_.find(request.name);
  // False leaves the reply untouched, so the caller still owns it and can answer the unknown name
  // itself.
  if (entry == nullptr) return false;
  if (entry->mode == CommandMode::Sync) {
    run(*shared_, *entry, request, reply);
    return true;
  }
  // The task owns the request and the answer; nothing keeps or waits for it.
  auto task_reply = std::make_shared<core::CommandReply>(std::move(reply));
  auto task_request = std::make_shared<const core::CommandRequest>(std::move(request));
  // The entry pointer stays valid because the registry is read-only after start-up; copying
  // shared_ into the task keeps context and handlers alive.
  shared_->context.runtime.spawn(entry->name, [shared = shared_, entry, task_request, task_reply] {
    run(*shared, *entry, *task_request, *task_reply);
  });
  return true;
}

void Dispatcher::run(Shared& shared, const CommandEntry& entry, const core::CommandRequest& request,
                     core::CommandReply& reply) {
  // Arguments are checked before the handler lookup, so bad input is reported even for a command
  // without a handler.
  auto args = decode_arguments(entry, request.args);
  if (!args) {
    reply.fail(std::move(args.error()));
    return;
  }
  const auto handler = shared.handlers.find(entry.name);
  if (handler == shared.handlers.end() || !handler->second) {
    // make_command_handlers serves every registered command; a table without this one is a fault.
    reply.fail(fmt::format("command `{}` has no handler", entry.name));
    return;
  }
  CommandCall call(entry, *args, shared.context, request.window_label);
  try {
    core::CommandOutcome outcome = handler->second(call);
    // For a command whose result kind is None a successful value is replaced by null, so the page
    // always gets JSON null; an error outcome passes through unchanged.
    if (outcome && entry.result_kind == ResultKind::None) outcome = nullptr;
    reply.send(std::move(outcome));
  } catch (const std::exception& error) {
    // The exception is both logged and answered, so the page gets a failure instead of no reply.
    core::logger("tamberly")->error("コマンド {} の処理中に例外が発生しました: {}", entry.name, error.what());
    reply.fail(fmt::format("command {} failed: {}", entry.name, error.what()));
  }
}

}  // namespace tamberly::commands
