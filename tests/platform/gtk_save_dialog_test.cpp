// The GTK save dialog on the test desktop, driven in-process as a user would answer it.
#include "platform/gtk_save_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string_view>

#include "test_env.h"

namespace tamberly::platform {
namespace {

namespace fs = std::filesystem;

// Shows the dialog in-process and drives it by iterating the default GLib main context until the
// chooser is visible or the result callback has run. The callback's path lands in chosen_ and
// answered_ records that it ran. SetUp fails the test when gtk_init_check finds no display.
class SaveTextFileDialog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  // Shows the dialog for a CSV export and returns the file chooser window it opened.
  GtkFileChooser* show(const SaveDialogRequest& request) {
    // Reset before each show, so answer() waits for this dialog's callback and not an earlier one.
    answered_ = false;
    show_gtk_save_dialog(request, [this](std::optional<fs::path> chosen) {
      answered_ = true;
      chosen_ = std::move(chosen);
    });
    return wait_for_chooser();
  }

  // The shown file chooser window (proposing `name`, when given).
  GtkFileChooser* wait_for_chooser(const char* name = nullptr) {
    GtkFileChooser* found = nullptr;
    // Rescans every toplevel on each pump, because the chooser appears only after the main loop
    // has run. The list and each proposed name are freed on every pass.
    pump_until([&found, name] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item != nullptr; item = item->next) {
        auto* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(widget) || !gtk_widget_get_visible(widget)) continue;
        char* proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(widget));
        // With no name, any visible chooser matches; otherwise only one whose proposed name equals
        // name. When several match, the last one in the list wins.
        if (name == nullptr || (proposed != nullptr && std::string_view(proposed) == name)) {
          found = GTK_FILE_CHOOSER(widget);
        }
        g_free(proposed);
      }
      g_list_free(windows);
      return found != nullptr;
    });
    return found;
  }

  // The answer after the user pressed `response` in `chooser`.
  std::optional<fs::path> answer(GtkFileChooser* chooser, GtkResponseType response) {
    // Emits the response as if the user pressed that button, then pumps until the callback
    // reports.
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    pump_until([this] { return answered_; });
    EXPECT_TRUE(answered_);
    return chosen_;
  }

  // The non-blocking iteration lets the loop recheck done and the 10 s deadline each round. On
  // timeout it returns quietly, and callers check what they got.
  static void pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  }

  // Types a name into the dialog's folder as the user would.
  static void type_name(GtkFileChooser* chooser, const fs::path& folder, const char* name) {
    // Pumps until the chooser reports the new folder before typing the name, so the name is taken
    // in that folder.
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    pump_until([chooser, &folder] {
      char* current = gtk_file_chooser_get_current_folder(chooser);
      const bool there = current != nullptr && folder == current;
      g_free(current);
      return there;
    });
    gtk_file_chooser_set_current_name(chooser, name);
  }

  // Proposed file name, filter name and its extensions for the dialog.
  const SaveDialogRequest csv_export_{"Tamberly_dictionary.csv", "CSV", {"csv"}};
  tamberly::testing::TempDir dir_;
  bool answered_ = false;
  std::optional<fs::path> chosen_;
};

TEST_F(SaveTextFileDialog, OffersTheNameAndOneTypeEntryAndAppendsTheDefaultExtension) {
  GtkFileChooser* chooser = show(csv_export_);
  ASSERT_NE(chooser, nullptr);
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "Tamberly_dictionary.csv");
  g_free(name);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "CSV");
  g_slist_free(filters);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));

  type_name(chooser, dir_.path(), "notes");
  // The name was typed without an extension; the answer is expected to carry ".csv" from the
  // request.
  EXPECT_EQ(answer(chooser, GTK_RESPONSE_ACCEPT), dir_ / "notes.csv");
}

TEST_F(SaveTextFileDialog, CancellingAnswersNothing) {
  GtkFileChooser* chooser = show(csv_export_);
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(answer(chooser, GTK_RESPONSE_CANCEL), std::nullopt);
  // Cancelling reports nullopt and writes nothing into the temporary folder.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(SaveTextFileDialog, ANameThatMeetsAnExistingFileOnceCompletedIsAskedAboutAgain) {
  std::ofstream(dir_ / "notes.csv") << "keep";
  GtkFileChooser* first = show(csv_export_);
  ASSERT_NE(first, nullptr);
  type_name(first, dir_.path(), "notes");
  // Because "notes" completed becomes the existing notes.csv, accepting must not answer yet.
  gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_ACCEPT);
  EXPECT_FALSE(answered_);

  // The dialog is expected to come back proposing the completed name, still unanswered.
  GtkFileChooser* again = wait_for_chooser("notes.csv");
  ASSERT_NE(again, nullptr) << "the completed name is offered again";
  EXPECT_FALSE(answered_);
  EXPECT_EQ(answer(again, GTK_RESPONSE_CANCEL), std::nullopt);
}

}  // namespace
}  // namespace tamberly::platform
