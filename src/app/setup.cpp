#include "app/setup.h"

#include "app/auto_update.h"
#include "app/dictation_startup.h"
#include "app/model_hub_endpoint.h"
#include "app/ollama_release_endpoint.h"
#include "app/tray.h"
#include "app/ui_startup.h"
#include "app/windows.h"
#include "audio/capture_startup.h"
#include "commands/command_handlers.h"
#include "coordinator/app_state.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/paths.h"
#include "db/app_database.h"
#include "platform/keyring_store.h"
#include "platform/xdg_autostart.h"
#include "services/model_manager.h"
#include "services/offline_engine.h"
#include "services/ollama_startup.h"
#include "services/pending_update.h"
#include "services/settings_service.h"

namespace tamberly::app {
namespace {

auto log() {
  return core::logger("tamberly");
}

// Registers or removes the autostart entry as `auto_start` says, on every start: the entry may have
// been removed or left behind outside the program. Failures are only warnings.
void align_autostart(db::Database& database, platform::IAutostart& autostart) {
  const auto guard = database.lock();
  const bool enabled = services::load_settings(*guard).value_or(models::Settings{}).auto_start;
  if (enabled) {
    if (auto done = autostart.enable(); !done) log()->warn("自動起動の有効化に失敗しました: {}", done.error());
  } else {
    if (auto done = autostart.disable(); !done) log()->warn("自動起動の無効化に失敗しました: {}", done.error());
  }
  log()->info("自動起動設定を同期しました: enabled={}", enabled);
}

}  // namespace

std::expected<void, std::string> setup(App& app) {
  // The shell outlives every service the start-up creates; they hold it without owning it.
  const std::shared_ptr<core::IEventSink> events(std::shared_ptr<void>(), &app.shell);
  const auto secrets = std::make_shared<platform::LibsecretStore>();

  // 1. Announce the start.
  log()->info("Tamberly v{} を起動しています...", app.context.version);
  // The credential store and the session bus answer what the main window's first visibility needs
  // while the rest of the start-up runs.
  auto session = ask_session_in_background(secrets);

  // 2. The application-data folder.
  const auto data_dir = core::app_data_dir();
  if (!data_dir) return std::unexpected("app_data_dirの取得に失敗: " + data_dir.error());

  // 3. The database: created when missing, WAL, foreign keys, migrated.
  auto opened = db::Database::open(*data_dir / db::kDatabaseFileName);
  if (!opened) return std::unexpected(opened.error());
  const std::shared_ptr<db::Database> database = std::move(*opened);

  // 4.
  app.states.manage(database);

  // 5-6. The autostart entry in line with `auto_start`. The registration is also what
  //      set_auto_start changes.
  const auto autostart =
      std::make_shared<platform::XdgAutostart>(platform::XdgAutostart::for_user(core::executable_path()));
  app.states.manage<platform::IAutostart>(autostart);
  align_autostart(*database, *autostart);

  // 7. The model manager and its "models" folder (a folder it cannot create is only logged). No
  //    download runs yet, so whatever one left behind was ended by a crash or a kill: cleared now.
  const auto model_manager =
      std::make_shared<services::ModelManager>(app.shell, *data_dir, program_model_download_config());
  model_manager->remove_interrupted_downloads();
  app.states.manage(model_manager);

  // 8. The local language-model server's manager over "ollama" in the data folder; also the
  //    ILocalLlmServer that the settings, tray and widget drive and the exit stops.
  services::OllamaManagerConfig ollama_config = services::OllamaManagerConfig::for_app_data(*data_dir);
  ollama_config.release = program_ollama_release();
  const auto ollama = std::make_shared<services::OllamaManager>(std::move(ollama_config), app.runtime);
  app.states.manage(ollama);
  app.states.manage<services::ILocalLlmServer>(ollama);

  // 9. The local language-model server, when formatting or translation is set to it: installed,
  //    migrated and started by a detached task that reports only to the log.
  {
    const auto guard = database->lock();
    if (services::needs_local_llm_server(*guard)) {
      const services::OllamaStartupFlags flags = services::read_ollama_startup_flags(ollama->ollama_dir());
      app.runtime.spawn("ollama_startup_task",
                        [ollama, events, flags] { services::ollama_startup_task(*ollama, *events, flags); });
    }
  }

  // 10. The offline engine with its watcher thread "offline-engine-watcher". It holds leases on
  //     the model manager's usage table, so a model it holds is not deleted under it.
  const auto offline_engine = std::make_shared<services::OfflineTranscriptionEngine>(services::OfflineEngineOptions{
      .events = events,
      .clock = std::make_shared<core::SystemClock>(),
      .usage = std::shared_ptr<services::ModelUsage>(model_manager, &model_manager->usage()),
  });
  app.states.manage(offline_engine);

  // 11. The main window, hidden.
  if (auto created = create_main_window(app.shell); !created) return created;

  // 12-13. The VAD model's path and the capture thread. No microphone is no failure here: the
  //        capture says so when a recording starts.
  auto capture = audio::create_audio_capture_at_startup(events);
  if (!capture) return std::unexpected(capture.error());

  // 14. The coordinator's thread with the program's dictation.
  auto coordinator = start_dictation(
      DictationStartup{
          .database = database,
          .secrets = secrets,
          .openai = app.openai,
          .gemini = app.gemini,
          .models_dir = model_manager->models_dir(),
          .offline_engine = offline_engine,
          .events = events,
          .tray = std::make_shared<RegisteredTrayIcon>(app.states),
          .ollama_server = ollama,
          .runtime = &app.runtime,
      },
      std::move(*capture));
  if (!coordinator) return std::unexpected(coordinator.error());
  const coordinator::AppState app_state = coordinator->app_state();
  app.running.coordinator.emplace(std::move(*coordinator));

  // 15.
  app.states.manage(std::make_shared<coordinator::AppState>(app_state));
  app.states.manage(std::make_shared<services::PendingUpdateSlot>());
  register_update_installer(app);

  // 16. Tray, widget window, hotkeys and the first visibility of the main window.
  return init_ui_and_hotkeys(app, app_state, *database, std::move(session));
}

void on_close_request(shell::WebWindow& window) {
  // Asked on every close: a tray host may have come or gone since the start.
  const CloseDecision decision = decide_close(window.label(), shell::find_tray_host());
  log()->info("{}", decision.log_record);
  switch (decision.action) {
    case OnClose::Minimize: window.minimize(); break;
    case OnClose::Hide: window.hide(); break;
  }
}

}  // namespace tamberly::app
