// What the command handlers work with, built once at start-up (or by a tool or test) and handed to
// the dispatcher: the runtime, the event sink, the shared-state registry, the credential store, the
// application-data folder and the service configurations.
//
// Shared objects created by the start-up (Database, ModelManager, AppState, the hotkey state, the
// local LLM server, the autostart registration, tray and widget ...) are not fields here: they are
// registered by type in `states` as their subsystem comes up, and a handler looks them up through
// CommandCall::state. A new subsystem therefore adds nothing to this struct; it registers its
// objects and its handlers (command_handlers.h).
#pragma once

#include "commands/command_args.h"
#include "commands/command_registry.h"
#include "core/event_sink.h"
#include "core/runtime.h"
#include "core/state_registry.h"
#include "external/gemini_client.h"
#include "external/openai_client.h"
#include "platform/secret_store.h"
#include "services/gpu_detection.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tamberly::commands {

struct CommandContext {
  std::string app_version;  // "1.0.0", as get_app_version answers it
  std::filesystem::path app_data_dir;
  core::Runtime& runtime;
  core::IEventSink& events;
  core::StateRegistry& states;
  platform::ISecretStore& secrets;
  external::OpenAiConfig openai{};
  external::GeminiConfig gemini{};
  services::GpuQueryConfig gpu{};
};

// "state not managed for field `{key}` on command `{command}`: ...": a handler's shared object that
// the start-up has not registered.
std::string state_not_managed_text(std::string_view key, std::string_view command);

// One request as a handler sees it: the command's entry, its decoded arguments, the context and the
// calling window ("main", "widget"; empty outside a window).
class CommandCall {
 public:
  CommandCall(const CommandEntry& entry, const DecodedArgs& args, CommandContext& context, std::string_view window)
      : entry_(entry), args_(args), context_(context), window_(window) {}

  const CommandEntry& entry() const { return entry_; }
  const DecodedArgs& args() const { return args_; }
  CommandContext& context() const { return context_; }
  std::string_view window() const { return window_; }

  // The registered shared object of type T for the managed-state parameter `name` ("db",
  // "model_manager", ...), or the state-not-managed text naming its camelCase key.
  template <typename T>
  std::expected<std::shared_ptr<T>, std::string> state(std::string_view name) const {
    auto found = context_.states.get<T>();
    if (!found) return std::unexpected(state_not_managed_text(wire_key(name), entry_.name));
    return found;
  }

 private:
  const CommandEntry& entry_;
  const DecodedArgs& args_;
  CommandContext& context_;
  std::string_view window_;
};

}  // namespace tamberly::commands
