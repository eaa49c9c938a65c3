// The save dialog for commands: shows GTK's dialog on the event-loop thread and lets the calling
// task wait for the user's answer. Registered in the shared-state registry as
// platform::IFileSaveDialog; the exit cancels dialogs still waiting, so no task keeps it waiting.
#pragma once

#include "platform/file_save_dialog.h"

#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace tamberly::app {

class MainLoopSaveDialog final : public platform::IFileSaveDialog {
 public:
  // Blocks the calling thread (never the event-loop thread, where it answers nothing at once).
  std::optional<std::filesystem::path> choose_path(const platform::SaveDialogRequest& request) override;

  // Answers every dialog still open as cancelled; later calls answer nothing at once.
  void cancel_all();

 private:
  struct Pending;

  std::mutex mutex_;
  std::vector<std::shared_ptr<Pending>> pending_;
  bool closed_ = false;
};

}  // namespace tamberly::app
