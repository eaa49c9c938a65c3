/*
 * Opens the native save dialog and, only when a path comes back, replaces that file with the text;
 * a cancel answers false, and a write failure answers its reason after the prefix.
 */
#include "commands/file_commands.h"

#include "platform/file_replace.h"

#include <fmt/format.h>

namespace tamberly::commands {

std::expected<bool, std::string> save_text_file(platform::IFileSaveDialog& dialog, const SaveTextFileArgs& args) {
  const auto path = dialog.choose_path(
      {.default_name = args.default_name, .filter_name = args.filter_name, .extensions = args.filter_extensions});
  if (!path) return false;
  if (auto written = platform::replace_file_contents(*path, args.content); !written) {
    return std::unexpected(fmt::format("ファイル保存に失敗: {}", written.error()));
  }
  return true;
}

}  // namespace tamberly::commands
