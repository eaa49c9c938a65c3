/*
 * Shows the GTK native save dialog without blocking and hands the answer to a callback.
 * show_dialog builds a chooser for one DialogRun and gives ownership of that run to the response
 * signal. on_response takes it back, reads the chosen path and completes it with the default
 * extension. It then answers, or, when the completed name is an existing file, opens the dialog
 * again for that name with the same run.
 */
#include "platform/gtk_save_dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <system_error>
#include <utility>

namespace tamberly::platform {
namespace {

// What one dialog needs until its answer arrives: the request, whose default name a second round
// changes, and the callback.
struct DialogRun {
  SaveDialogRequest request;
  SaveDialogAnswer on_answer;
};

// Declared ahead because on_response reopens the dialog while show_dialog connects on_response.
void show_dialog(std::unique_ptr<DialogRun> run, const std::filesystem::path& folder);

// Nothing when the chooser holds no file, or when the file has no local path, since
// g_file_get_path gives NULL for such a file.
std::optional<std::filesystem::path> chosen_path(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return std::nullopt;
  char* path = g_file_get_path(file);
  g_object_unref(file);
  if (path == nullptr) return std::nullopt;
  std::filesystem::path chosen(path);
  g_free(path);
  return chosen;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Adopts the run released to the signal, so it is freed on return unless it is moved into a new
  // round.
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_path(GTK_FILE_CHOOSER(dialog));
  // Drops the reference the dialog was created with in show_dialog.
  g_object_unref(dialog);
  if (chosen) {
    // With extensions {"txt"}, "notes" becomes "notes.txt", while "notes.md" and "notes.txt" stay
    // as they are.
    const auto completed = with_default_extension(*chosen, run->request.extensions);
    std::error_code ignored;
    if (completed != *chosen && std::filesystem::exists(completed, ignored)) {
      // The dialog asked about the name as typed, not about the one with the extension: show it again
      // with the full name, so replacing that file is asked about too.
      run->request.default_name = completed.filename().string();
      show_dialog(std::move(run), completed.parent_path());
      return;
    }
    chosen = completed;
  }
  run->on_answer(std::move(chosen));
}

void show_dialog(std::unique_ptr<DialogRun> run, const std::filesystem::path& folder) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Without extensions there is no type entry: an entry without a pattern would show no file at all.
  if (!run->request.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, run->request.filter_name.c_str());
    for (const auto& pattern : filter_patterns(run->request.extensions)) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, run->request.default_name.c_str());
  // From here the signal holds the run, and on_response is the one place that takes it back.
  g_signal_connect(native, "response", G_CALLBACK(on_response), run.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

std::vector<std::string> filter_patterns(const std::vector<std::string>& extensions) {
  std::vector<std::string> patterns;
  patterns.reserve(extensions.size());
  for (const auto& extension : extensions) patterns.push_back("*." + extension);
  return patterns;
}

std::filesystem::path with_default_extension(std::filesystem::path path, const std::vector<std::string>& extensions) {
  // Unchanged when there is nothing to add or the name already has an extension: "a.b" stays, and
  // "a" with {"csv"} gives "a.csv".
  if (extensions.empty() || extensions.front().empty() || path.filename().has_extension()) return path;
  path += "." + extensions.front();
  return path;
}

void show_gtk_save_dialog(const SaveDialogRequest& request, SaveDialogAnswer on_answer) {
  // The first round passes no folder, so the chooser keeps its own starting one.
  show_dialog(std::make_unique<DialogRun>(DialogRun{request, std::move(on_answer)}), {});
}

}  // namespace tamberly::platform
