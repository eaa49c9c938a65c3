// What the start-up and the exit work with: the context, the command line, the runtime, the
// shared-state registry, the shell and the services the start-up leaves running. Owned by run();
// everything lives until the process ends.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/running_services.h"
#include "core/runtime.h"
#include "core/state_registry.h"
#include "external/gemini_client.h"
#include "external/openai_client.h"
#include "shell/shell.h"

namespace tamberly::app {

enum class LaunchKind { Normal, Autostart };

struct CommandLine {
  LaunchKind launch = LaunchKind::Normal;
  shell::Automation automation = shell::Automation::Off;
  std::vector<std::string> arguments;  // argv[1...] as given, for a restart with the same ones
};

// "--autostarted" (exact, case-sensitive, any position) marks a start by the autostart entry;
// "--automation" lets WebKitWebDriver drive the program (end-to-end tests only).
CommandLine parse_command_line(int argc, const char* const* argv);

struct App {
  const ApplicationContext& context;
  const CommandLine& command_line;
  core::Runtime& runtime;
  core::StateRegistry& states;
  shell::Shell& shell;
  RunningServices& running;
  const external::OpenAiConfig& openai;  // where the commands and the dictation reach OpenAI
  const external::GeminiConfig& gemini;  // and Gemini
};

}  // namespace tamberly::app
