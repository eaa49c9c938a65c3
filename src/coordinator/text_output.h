// Delivering a dictation's final text to the application that has the keyboard focus (paste through
// the clipboard, typing, or clipboard only, then an optional send key).
#pragma once

#include "core/app_error.h"

#include <optional>
#include <string>

namespace tamberly::coordinator {

// The text with the three output settings of the moment the dictation finished.
struct OutputRequest {
  std::string text;
  std::string paste_method;                    // `paste_method`
  std::string clipboard_handling;              // `clipboard_handling`
  std::optional<std::string> auto_submit_key;  // `auto_submit_key`; nothing or empty: off
};

// What became of the text.
enum class OutputOutcome {
  Done,             // delivered, or a failure the output logged
  LeftOnClipboard,  // the application never fetched the paste: the text waits on the clipboard
};

class ITextOutput {
 public:
  virtual ~ITextOutput() = default;
  // Blocking (clipboard, key events, waiting for the application to fetch a paste): run it on the
  // blocking pool. Fails only when the clipboard cannot be written; every other problem is logged by
  // the output and swallowed.
  virtual core::AppResult<OutputOutcome> output_text(OutputRequest request) = 0;
};

}  // namespace tamberly::coordinator
