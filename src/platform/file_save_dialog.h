// The native file-save dialog as the program uses it: a proposed file name, one file-type entry and
// a default extension; no title, starting folder or owner window of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::platform {

struct SaveDialogRequest {
  std::string default_name;             // proposed in the name field
  std::string filter_name;              // the name of the single file-type entry
  std::vector<std::string> extensions;  // that entry's extensions, without dot; the first is the default
};

class IFileSaveDialog {
 public:
  virtual ~IFileSaveDialog() = default;
  // Shows the dialog and waits until the user chooses a path (returned, with the default extension
  // appended when the typed name has none) or cancels (nothing). Called off the event-loop thread.
  virtual std::optional<std::filesystem::path> choose_path(const SaveDialogRequest& request) = 0;
};

// The file-type entry's patterns: "*." and the extension, one per extension.
std::vector<std::string> filter_patterns(const std::vector<std::string>& extensions);

// `path` with "." and the first extension appended when its file name has no extension.
std::filesystem::path with_default_extension(std::filesystem::path path, const std::vector<std::string>& extensions);

}  // namespace tamberly::platform
