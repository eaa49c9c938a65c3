#include "app/dictation_startup.h"

#include "coordinator/dictation_flow.h"
#include "coordinator/dictation_pipeline.h"
#include "coordinator/format_step.h"
#include "coordinator/service_text_output.h"
#include "coordinator/translation_step.h"
#include "core/clock.h"
#include "core/resources.h"
#include "platform/notifier_libnotify.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_desktop_windows.h"
#include "platform/xtest_keyboard.h"
#include "services/sound_service.h"

namespace tamberly::app {
namespace {

// The output service with the clipboard and keyboard it works on, kept alive together by whoever
// holds the service (a processing may still be delivering text when the coordinator has gone).
struct DesktopOutput {
  std::unique_ptr<platform::X11Clipboard> clipboard;
  platform::XTestKeyboard keyboard;
  services::OutputService service;

  explicit DesktopOutput(std::unique_ptr<platform::X11Clipboard> clipboard_in)
      : clipboard(std::move(clipboard_in)), service(*clipboard, keyboard) {}
};

std::expected<std::shared_ptr<coordinator::ITextOutput>, std::string> make_text_output() {
  auto clipboard = platform::X11Clipboard::create();
  if (!clipboard) return std::unexpected(clipboard.error());
  auto output = std::make_shared<DesktopOutput>(std::move(*clipboard));
  return std::make_shared<coordinator::ServiceTextOutput>(
      std::shared_ptr<const services::OutputService>(output, &output->service));
}

// The sound service reads the `sound_effect` setting through the database it holds by reference.
struct SoundsWithDatabase {
  std::shared_ptr<db::Database> database;
  services::SoundService sounds;
};

std::shared_ptr<services::ISoundPlayer> make_sound_player(const std::shared_ptr<db::Database>& database) {
  auto holder = std::make_shared<SoundsWithDatabase>(database, services::SoundService(*database, core::resource_dir()));
  return std::shared_ptr<services::ISoundPlayer>(holder, &holder->sounds);
}

std::expected<std::shared_ptr<coordinator::ITranscriptionPipeline>, std::string> make_pipeline(
    const DictationStartup& startup) {
  // The language models where the start-up says, the local server at its usual address (the keys
  // come with each dictation; the online services keep their connections in the configurations' pool).
  const services::LanguageModelAccess access{.openai = startup.openai, .gemini = startup.gemini};
  auto pipeline = coordinator::DictationPipeline::create(coordinator::PipelineServices{
      .openai = access.openai,
      .models_dir = startup.models_dir,
      .offline_engine = startup.offline_engine,
      .resolve_resource = [](const std::filesystem::path& relative) { return core::resolve_resource(relative); },
      .translation = std::make_shared<coordinator::TranslationStep>(access, startup.ollama_server),
      .format = std::make_shared<coordinator::FormatStep>(access),
  });
  if (!pipeline) return std::unexpected(pipeline.error());
  return std::shared_ptr<coordinator::ITranscriptionPipeline>(std::move(*pipeline));
}

}  // namespace

std::expected<coordinator::CoordinatorThread, std::string> start_dictation(DictationStartup startup,
                                                                           audio::AudioCapture capture) {
  auto output = make_text_output();
  if (!output) return std::unexpected(output.error());
  auto pipeline = make_pipeline(startup);
  if (!pipeline) return std::unexpected(pipeline.error());
  const auto sounds = make_sound_player(startup.database);

  auto flow = coordinator::DictationFlow::create(coordinator::DictationServices{
      .database = startup.database,
      .secrets = startup.secrets,
      .models_dir = startup.models_dir,
      .foreground = std::make_shared<platform::X11DesktopWindows>(),
      .events = startup.events,
      .notifier = std::make_shared<platform::LibnotifyNotifier>(),
      .tray = startup.tray,
      .sounds = sounds,
      .pipeline = std::move(*pipeline),
      .output = std::move(*output),
      .runtime = startup.runtime,
  });
  if (!flow) return std::unexpected(flow.error());

  return coordinator::CoordinatorThread::start(
      coordinator::CoordinatorServices{
          .clock = std::make_shared<core::SystemClock>(),
          .events = startup.events,
          .sounds = sounds,
          .tray = startup.tray,
          .flow = std::move(*flow),
      },
      std::move(capture));
}

}  // namespace tamberly::app
