// save_text_file: the one way the web interface writes a file. It asks for the file in the native
// save dialog and writes the text it was given, byte for byte; it neither adds to the text nor
// interprets it (the dictionary export brings its own byte-order mark).
#pragma once

#include "platform/file_save_dialog.h"

#include <expected>
#include <string>
#include <vector>

namespace tamberly::commands {

// save_text_file: defaultName, content, filterName, filterExtensions.
struct SaveTextFileArgs {
  std::string default_name;
  std::string content;
  std::string filter_name;
  std::vector<std::string> filter_extensions;
};

// True when the file was written, false when the user cancelled the dialog (nothing is written).
// The chosen file is replaced as a whole (platform/file_replace.h), so a failure leaves it as it
// was; the failure text is "ファイル保存に失敗: " and the system's reason. Waits for the dialog:
// call off the event-loop thread.
std::expected<bool, std::string> save_text_file(platform::IFileSaveDialog& dialog, const SaveTextFileArgs& args);

}  // namespace tamberly::commands
