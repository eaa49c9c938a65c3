// The save dialog on GTK: GtkFileChooserNative (the desktop portal's dialog where there is one,
// GTK's own otherwise), asking before it replaces an existing file.
#pragma once

#include "platform/file_save_dialog.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace tamberly::platform {

using SaveDialogAnswer = std::function<void(std::optional<std::filesystem::path> chosen)>;

// Shows the dialog without blocking and returns. `on_answer` runs once, on the event-loop thread,
// with the chosen path (default extension appended) or nothing when the user cancelled. Call on
// the event-loop thread (GTK's main context).
void show_gtk_save_dialog(const SaveDialogRequest& request, SaveDialogAnswer on_answer);

}  // namespace tamberly::platform
