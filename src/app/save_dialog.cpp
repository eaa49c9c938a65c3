/*
 * Lets a worker thread open GTK's save dialog on the event-loop thread and block until it is
 * answered. Each call registers a shared Pending whose promise is fulfilled once, by the dialog's
 * callback or by cancel_all; mutex_ guards the pending list and the closed flag together.
 */
#include "app/save_dialog.h"

#include "core/logging.h"
#include "platform/gtk_save_dialog.h"
#include "shell/main_thread.h"

#include <algorithm>

namespace tamberly::app {

// One dialog's answer, given once: by the dialog or by cancel_all, whichever comes first.
struct MainLoopSaveDialog::Pending {
  // A second answer, such as the dialog closing after cancel_all, does nothing instead of setting
  // the promise twice, which would throw.
  std::once_flag answered;
  std::promise<std::optional<std::filesystem::path>> answer;

  void give(std::optional<std::filesystem::path> path) {
    std::call_once(answered, [&] { answer.set_value(std::move(path)); });
  }
};

std::optional<std::filesystem::path> MainLoopSaveDialog::choose_path(const platform::SaveDialogRequest& request) {
  if (shell::is_main_thread()) {
    // Waiting here would stop the very loop that runs the dialog.
    core::logger("tamberly")->error("保存ダイアログはイベントループのスレッドからは開けません");
    return std::nullopt;
  }
  // Shared by this call, the list and the dialog's callback, so it stays alive until the last of
  // them lets go.
  auto pending = std::make_shared<Pending>();
  auto answer = pending->answer.get_future();
  {
    const std::lock_guard lock(mutex_);
    // Checked under the same lock as the push_back, so either cancel_all sees this entry or this
    // call returns at once.
    if (closed_) return std::nullopt;
    pending_.push_back(pending);
  }
  // The request is copied into the task because the event loop runs it later.
  shell::run_on_main([request, pending] {
    platform::show_gtk_save_dialog(
        request, [pending](std::optional<std::filesystem::path> chosen) { pending->give(std::move(chosen)); });
  });
  // Waits until the user answers or cancel_all answers nothing.
  auto chosen = answer.get();
  const std::lock_guard lock(mutex_);
  std::erase(pending_, pending);
  return chosen;
}

void MainLoopSaveDialog::cancel_all() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& pending : pending_) pending->give(std::nullopt);
}

}  // namespace tamberly::app
