// tamberly-cmd: runs one command of the program through the real dispatcher, without a window, and
// prints the answer's envelope ({"ok":true,"value":...} or {"ok":false,"error":"..."}) on standard
// output. For scripted tests and diagnostics; not installed.
//
//   tamberly-cmd --data-dir DIR COMMAND [JSON-ARGUMENTS | -]
//
// With "-" the arguments are read from standard input, so a secret (set_api_key's key) never shows
// in the process list.
// DIR is used as the application-data folder: its "Tamberly.db" is opened (created and migrated when
// missing) and its "models" folder serves the model commands, downloading from where the program
// would (TAMBERLY_MODEL_HUB_BASE_URL included). Synchronous commands run on this
// thread, asynchronous ones on the task pool, as in the program. Events go to standard error, one
// line each.
//
// There is no coordinator and no capture thread here: the recording state is always "idle" and
// toggle_recording's command reaches no one (which is logged). There is no tray, widget, save dialog,
// hotkey backend or local server either: their commands answer (or, when they cannot fail, log) the
// state-not-managed error of a missing shared object. Devices are listed from the sound
// server directly. set_auto_start registers the program "tamberly" beside this tool. Exit status: 0 for an ok envelope,
// 1 for an error envelope, 2 for a usage error or a folder that cannot be opened.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "app/gemini_endpoint.h"
#include "app/model_hub_endpoint.h"
#include "app/openai_endpoint.h"
#include "app/ui_assets.h"
#include "commands/command_handlers.h"
#include "commands/dispatcher.h"
#include "coordinator/app_state.h"
#include "core/logging.h"
#include "core/paths.h"
#include "db/database.h"
#include "platform/keyring_store.h"
#include "platform/xdg_autostart.h"
#include "services/model_manager.h"

namespace {

using namespace tamberly;

constexpr const char* kUsage =
    "usage: tamberly-cmd --data-dir DIR COMMAND [JSON-ARGUMENTS | -]\n"
    "  Runs COMMAND (e.g. get_settings) with the JSON object of named arguments (default {};\n"
    "  - reads it from standard input) against the data folder DIR and prints the answer's envelope.\n";

int usage_error(std::string_view message) {
  std::cerr << "tamberly-cmd: " << message << "\n" << kUsage;
  return 2;
}

class StderrEvents final : public core::IEventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    std::cerr << "event " << event << " " << payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::filesystem::path data_dir;
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (args[i] == "--data-dir") {
      if (i + 1 >= args.size()) return usage_error("--data-dir needs a folder");
      data_dir = std::string(args[++i]);
      continue;
    }
    positional.push_back(args[i]);
  }
  if (data_dir.empty()) return usage_error("--data-dir is required");
  if (positional.empty() || positional.size() > 2) return usage_error("give one command and at most one JSON argument");

  const std::string command(positional[0]);
  nlohmann::json arguments = nlohmann::json::object();
  if (positional.size() == 2) {
    std::string text(positional[1]);
    if (text == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      if (std::cin.bad()) return usage_error("cannot read the arguments from standard input");
    }
    arguments = nlohmann::json::parse(text, nullptr, false);
    if (arguments.is_discarded()) return usage_error("the arguments are not JSON");
  }

  core::init_logging(core::LogConfig{.level = spdlog::level::warn});
  const auto context = app::generate_context(app::embedded_ui_assets());
  if (!context) {
    std::cerr << "tamberly-cmd: " << context.error() << "\n";
    return 2;
  }
  StderrEvents events;
  core::StateRegistry states;
  auto database = db::Database::open(data_dir / "Tamberly.db");
  if (!database) {
    std::cerr << "tamberly-cmd: " << database.error() << "\n";
    return 2;
  }
  states.manage(std::shared_ptr<db::Database>(std::move(*database)));
  // Models come from where the program takes them (TAMBERLY_MODEL_HUB_BASE_URL included). The
  // program may be running beside this tool, so what a download of its own left is not touched.
  states.manage(std::make_shared<services::ModelManager>(events, data_dir, app::program_model_download_config()));
  {
    // A coordinator that has ended: its state stays idle and a command sent to it is lost.
    auto [command_tx, command_rx] = core::make_channel<coordinator::CoordinatorCommand>();
    states.manage(std::make_shared<coordinator::AppState>(
        coordinator::AppState{std::move(command_tx), std::make_shared<coordinator::SharedRecordingState>()}));
  }
  const auto tool_dir = core::executable_dir();
  states.manage<platform::IAutostart>(std::make_shared<platform::XdgAutostart>(platform::XdgAutostart::for_user(
      tool_dir ? std::expected<std::filesystem::path, std::string>(*tool_dir / "tamberly")
               : std::unexpected(tool_dir.error()))));

  platform::LibsecretStore secrets;
  const commands::CommandRegistry registry;
  core::Runtime runtime;
  commands::Dispatcher dispatcher(registry,
                                  commands::CommandContext{.app_version = context->package.version.text(),
                                                           .app_data_dir = data_dir,
                                                           .runtime = runtime,
                                                           .events = events,
                                                           .states = states,
                                                           .secrets = secrets,
                                                           .openai = app::program_openai_config(),
                                                           .gemini = app::program_gemini_config()},
                                  commands::make_command_handlers());

  std::promise<core::CommandOutcome> answered;
  auto answer = answered.get_future();
  core::CommandReply reply(command,
                           [&answered](core::CommandOutcome outcome) { answered.set_value(std::move(outcome)); });
  if (!dispatcher.handle({command, std::move(arguments), ""}, reply)) {
    // What the shell answers for a name that is not a command.
    reply.fail("Command " + command + " not found");
  }
  const core::CommandOutcome outcome = answer.get();
  std::cout << core::reply_envelope(outcome).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
            << std::endl;
  return outcome ? 0 : 1;
}
