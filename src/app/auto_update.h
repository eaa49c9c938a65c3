// The update check of a run: five seconds after the start-up it asks the updater for a newer
// version, downloads and verifies it, keeps it in the PendingUpdateSlot and announces it with
// "update-ready". Nothing is installed until the user asks (`apply_update`). One check per run, no
// retry: a failure is logged and, for a failed download, shown once as a notification.
// Log target `tamberly`.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/updater.h"
#include "core/event_sink.h"
#include "core/runtime.h"
#include "platform/notifier.h"
#include "services/pending_update.h"

namespace tamberly::app {

inline constexpr std::chrono::milliseconds kUpdateCheckDelay{5'000};

struct UpdateCheckParts {
  std::function<std::expected<Updater, std::string>()> obtain_updater;
  std::shared_ptr<services::PendingUpdateSlot> slot;
  std::shared_ptr<core::IEventSink> events;
  std::shared_ptr<platform::INotifier> notifier;
};

// The check itself, from the first log record to "update-ready"; returns when it has finished.
void auto_update_task(const UpdateCheckParts& parts);

// Runs auto_update_task on the runtime after `delay`, detached.
void start_update_check_after(core::Runtime& runtime, std::chrono::milliseconds delay, UpdateCheckParts parts);

// The start-up's hook: schedules the check with the program's updater, slot, windows and
// notifications. Called once, only when `auto_update` is on.
void start_auto_update_check(App& app);

// Registers the installer that `apply_update` uses (over the running executable's folder).
void register_update_installer(App& app);

}  // namespace tamberly::app
