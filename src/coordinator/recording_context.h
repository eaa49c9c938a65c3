// What the start of a recording learned about the application in front; carried to the processing of
// that recording, which picks its format category by `category_id`.
#pragma once

#include <string>

namespace tamberly::coordinator {

struct RecordingContext {
  // File name of the foreground window's process image, normalised; "unknown" when unavailable.
  std::string process_name = "unknown";
  // Title of the foreground window, normalised; empty when there is none.
  std::string window_title;
  // `id` of the chosen format category; empty when no category was chosen.
  std::string category_id;

  friend bool operator==(const RecordingContext&, const RecordingContext&) = default;
};

}  // namespace tamberly::coordinator
