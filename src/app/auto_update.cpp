/*
 * Runs the one update check of a run as a detached runtime task: get an updater, ask it for an
 * offered update, download and verify it, then store it in the PendingUpdateSlot and emit
 * "update-ready" with the version. Each failing step logs and returns; only a failed download also
 * shows a notification. start_auto_update_check gathers the parts from the App, and
 * register_update_installer registers the program-folder installer in the state registry.
 */
#include "app/auto_update.h"

#include "app/update_endpoint.h"
#include "core/logging.h"
#include "core/paths.h"
#include "platform/notifier_libnotify.h"

namespace tamberly::app {
namespace {

auto log() {
  return core::logger("tamberly");
}

}  // namespace

void auto_update_task(const UpdateCheckParts& parts) {
  log()->info("自動アップデートチェックを開始します...");
  auto updater = parts.obtain_updater();
  if (!updater) {
    log()->warn("Updater取得失敗: {}", updater.error());
    return;
  }
  auto offered = updater->check();
  if (!offered) {
    log()->warn("アップデートチェック失敗: {}", offered.error());
    return;
  }
  // check() yields an error, an empty optional when there is no newer version, or the update; the
  // double dereference below takes the update out of both layers.
  if (!*offered) {
    log()->info("最新バージョンです。");
    return;
  }
  const services::UpdateRecord update = std::move(**offered);
  log()->info("アップデート v{} をダウンロードしています...", update.version);

  // The progress callback ignores its byte counts; only completion is logged.
  auto bytes = updater->download_and_verify(
      update, [](std::size_t, std::optional<std::uint64_t>) {}, [] { log()->info("ダウンロード完了"); });
  if (!bytes) {
    log()->error("ダウンロード失敗: {}", bytes.error());
    if (parts.notifier) {
      // A notification that cannot be shown changes nothing: the log has the failure.
      (void)parts.notifier->show(
          {.title = "Tamberly アップデート", .body = "ダウンロードに失敗しました: " + bytes.error()});
    }
    return;
  }
  log()->info("v{} のダウンロード完了 ({} bytes)。ユーザー確認を待ちます", update.version, bytes->size());
  const std::string version = update.version;
  // The update is stored before the event is emitted, so a listener reacting to "update-ready"
  // finds it already in the slot.
  parts.slot->store(services::PendingUpdate{.update = update, .bytes = std::move(*bytes)});
  if (parts.events) parts.events->emit("update-ready", version);
}

void start_update_check_after(core::Runtime& runtime, std::chrono::milliseconds delay, UpdateCheckParts parts) {
  runtime.spawn_after(delay, "auto_update_task", [parts = std::move(parts)] { auto_update_task(parts); });
}

void start_auto_update_check(App& app) {
  auto slot = app.states.get<services::PendingUpdateSlot>();
  // Without a registered slot there is nowhere to keep a download, so no check is scheduled.
  if (!slot) {
    log()->warn("Updater取得失敗: PendingUpdateSlot is not registered");
    return;
  }
  UpdaterSettings settings = program_updater_settings(app.context);
  // The updater is created inside the task, so a failure to create it is logged only after the
  // delay.
  start_update_check_after(app.runtime, kUpdateCheckDelay,
                           UpdateCheckParts{
                               .obtain_updater = [settings] { return Updater::create(settings); },
                               .slot = std::move(slot),
                               // The shell outlives every task of the runtime.
                               .events = std::shared_ptr<core::IEventSink>(std::shared_ptr<void>(), &app.shell),
                               .notifier = std::make_shared<platform::LibnotifyNotifier>(),
                           });
}

void register_update_installer(App& app) {
  auto folder = core::executable_dir();
  if (!folder) {
    log()->warn("アップデートのインストール先が分かりません: {}", folder.error());
    return;
  }
  app.states.manage<services::IUpdateInstaller>(
      std::make_shared<ProgramFolderInstaller>(updater_settings_for(app.context), *folder, app.command_line.arguments));
}

}  // namespace tamberly::app
