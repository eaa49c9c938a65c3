// Delivering a dictation's final text to the application that has the keyboard focus (paste through
// the clipboard, typing, or clipboard only, then an optional send key).
#pragma once

#include "core/app_error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamberly::coordinator {

// What an output readied for one dictation while the user spoke (such as a copy of the clipboard's
// content to put back after the paste). Only the output that made it understands it; dropping it
// ends whatever it keeps going.
class OutputPreparation {
 public:
  virtual ~OutputPreparation() = default;
};

// The text with the three output settings of the moment the dictation finished.
struct OutputRequest {
  std::string text;
  std::string paste_method;                    // `paste_method`
  std::string clipboard_handling;              // `clipboard_handling`
  std::optional<std::string> auto_submit_key;  // `auto_submit_key`; nothing or empty: off
  // What prepare_output readied for this dictation; none: the output does all its work now.
  std::shared_ptr<OutputPreparation> preparation;
};

// What became of the text.
enum class OutputOutcome {
  Done,             // delivered, or a failure the output logged
  LeftOnClipboard,  // the application never fetched the paste: the text waits on the clipboard
};

class ITextOutput {
 public:
  virtual ~ITextOutput() = default;
  // The recording of a dictation whose text is to go out with these settings has started: ready what
  // can be done before the text exists, so less is left between the answer and the text appearing.
  // Returns at once (the coordinator's thread calls it); the work goes on in the background. Nothing:
  // nothing to ready. Default: nothing.
  virtual std::shared_ptr<OutputPreparation> prepare_output(std::string_view paste_method,
                                                            std::string_view clipboard_handling) {
    (void)paste_method;
    (void)clipboard_handling;
    return nullptr;
  }
  // Blocking (clipboard, key events, waiting for the application to fetch a paste): run it on the
  // blocking pool. Fails only when the clipboard cannot be written; every other problem is logged by
  // the output and swallowed.
  virtual core::AppResult<OutputOutcome> output_text(OutputRequest request) = 0;
};

}  // namespace tamberly::coordinator
