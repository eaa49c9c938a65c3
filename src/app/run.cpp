#include "app/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "app/automation_commands.h"
#include "app/context_thread.h"
#include "app/fatal.h"
#include "app/gemini_endpoint.h"
#include "app/local_server.h"
#include "app/logging_setup.h"
#include "app/openai_endpoint.h"
#include "app/save_dialog.h"
#include "app/setup.h"
#include "app/ui_assets.h"
#include "commands/command_handlers.h"
#include "commands/dispatcher.h"
#include "core/logging.h"
#include "core/paths.h"
#include "platform/keyring_store.h"
#include "services/ollama_manager.h"
#include "shell/main_thread.h"

namespace tamberly::app {
namespace {

shell::ShellConfig shell_config(const ApplicationContext& context, const CommandLine& command_line) {
  shell::ShellConfig config;
  config.application_name = context.package.package_name;
  config.application_version = context.package.version.text();
  config.content_security_policy = context.content_security_policy;
  config.window_icon = context.default_window_icon;
  config.grant = context.grant;
  config.automation = command_line.automation;
  return config;
}

// The exit: stop the local server the program started (at most 10 s), end the hotkeys and the
// coordinator, then say that the shut-down is complete.
ServerStop run_shutdown(App& app) {
  // A download or model pull still running would keep the runtime, and so the exit, waiting.
  if (const auto ollama = app.states.get<services::OllamaManager>()) ollama->cancel_operation();
  // So would a save dialog that never answers once the event loop has ended.
  if (const auto dialog = app.states.get<MainLoopSaveDialog>()) dialog->cancel_all();
  const ServerStop stop = shutdown_local_server_with_timeout(app.runtime, app.states.get<services::ILocalLlmServer>());
  shut_down_running_services(app.running, app.states);
  core::logger("tamberly")->info("アプリケーション終了処理が完了しました");
  return stop;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine command_line;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "--autostarted") command_line.launch = LaunchKind::Autostart;
    if (argument == "--automation") command_line.automation = shell::Automation::Allowed;
    if (i > 0) command_line.arguments.emplace_back(argument);
  }
  return command_line;
}

int run(int argc, char** argv) {
  const CommandLine command_line = parse_command_line(argc, argv);
  configure_logging();

  const ApplicationContext context = generated_context_or_exit([] { return generate_context(embedded_ui_assets()); });

  g_set_prgname("tamberly");
  g_set_application_name(context.product_name.c_str());
  if (!gtk_init_check(&argc, &argv)) fatal("error while building the application: cannot open the display");

  const shell::AssetTable assets(context.assets);
  shell::Shell shell(shell_config(context, command_line), assets);
  shell.on_close_request([](shell::WebWindow& window) { on_close_request(window); });
  core::StateRegistry states;
  platform::LibsecretStore secrets;
  const commands::CommandRegistry registry;
  // Declared after what its tasks use, so that it ends (and waits for them) first.
  core::Runtime runtime;
  // One OpenAI and one Gemini address for the commands and the dictation, with one set of connections
  // kept open for both, so a dictation's upload need not connect anew.
  const auto connections = std::make_shared<external::HttpConnectionPool>();
  const external::OpenAiConfig openai = [&] {
    external::OpenAiConfig config = program_openai_config();
    config.connections = connections;
    return config;
  }();
  const external::GeminiConfig gemini = [&] {
    external::GeminiConfig config = program_gemini_config();
    config.connections = connections;
    return config;
  }();

  commands::Dispatcher dispatcher(registry,
                                  commands::CommandContext{.app_version = context.package.version.text(),
                                                           .app_data_dir = core::app_data_dir().value_or(""),
                                                           .runtime = runtime,
                                                           .events = shell,
                                                           .states = states,
                                                           .secrets = secrets,
                                                           .openai = openai,
                                                           .gemini = gemini},
                                  commands::make_command_handlers());
  AutomationCommands automation_commands(dispatcher, runtime, shell);
  shell.set_command_handler(command_line.automation == shell::Automation::Allowed
                                ? static_cast<core::ICommandHandler*>(&automation_commands)
                                : &dispatcher);

  // Asked to end from outside (logout, Ctrl+C): leave through the normal exit.
  for (const int signal_number : {SIGINT, SIGTERM}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<shell::Shell*>(data)->exit(0);
          return G_SOURCE_REMOVE;
        },
        &shell);
  }

  // Ended before the runtime, which then waits for the processing they may leave behind.
  RunningServices running;
  App app{context, command_line, runtime, states, shell, running, openai, gemini};
  shell::run_on_main([&app] {
    if (auto started = setup(app); !started) fatal("Failed to setup app: " + started.error());
    // The start-up's records are on disk at once, not with the next warning.
    core::flush_logs();
  });
  const int exit_code = shell.run();

  if (run_shutdown(app) == ServerStop::TimedOut) {
    // The abandoned stop may never end; the pools would wait for it forever.
    core::flush_logs();
    std::_Exit(exit_code);
  }
  core::flush_logs();
  return exit_code;
}

}  // namespace tamberly::app
