// Delivers the final text of a dictation to the application that has the keyboard focus: pasted
// through the clipboard with a key chord, typed as keyboard input, or only put on the clipboard,
// then optionally followed by a send key (Enter or Ctrl+Enter) so a chat message goes out at once.
//
// One blocking call per dictation, run on the blocking pool. A paste follows the desktop's own
// signals rather than fixed pauses: the chord goes out as soon as the X server confirmed that we own
// the clipboard, and the earlier content comes back as soon as the application fetched the text.
// The earlier content is best read while the user still speaks (prepare_paste): copying a large
// image takes long, and the paste then only takes the clipboard over and sends the chord.
// Log target "tamberly::services::output_service".
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"

namespace tamberly::services {

// The user's output settings, compared exactly as stored. paste_method: "ctrl_v", "ctrl_shift_v",
// "shift_insert" (clipboard, then that chord; Shift+Insert pastes the PRIMARY selection in X
// programs, so that one is written and restored too), "direct" (typed), "none" (no key action);
// anything else pastes like "ctrl_v". clipboard_handling: "dont_modify" (put the earlier clipboard back after a
// chord paste) or "copy_to_clipboard" (also put the text on the clipboard with "direct" and "none").
// auto_submit_key: "enter", "ctrl_enter", "cmd_enter" (Ctrl+Enter too); nothing or "" is off.
struct OutputOptions {
  std::string paste_method = "ctrl_v";
  std::string clipboard_handling = "dont_modify";
  std::optional<std::string> auto_submit_key;
};

struct OutputTiming {
  // Before typing directly, so the hotkey's own key events are through.
  std::chrono::milliseconds typing_settle_ms{50};
  // How long the application may take to fetch a pasted text. X11 pastes are fetched after the
  // chord, asynchronously; restoring the clipboard or sending Enter before that would race them.
  // An application on a busy desktop can take more than a second to handle the key, and one that
  // fetches after this would get the text while the paste counts as failed and the user's
  // clipboard stays replaced; only an application that never fetches waits this out.
  std::chrono::milliseconds paste_fetch_timeout_ms{5000};
  // Before the send key, so the application has inserted the text.
  std::chrono::milliseconds auto_submit_delay_ms{200};
};

// What became of a text that was to be output.
enum class OutputOutcome {
  Done,             // delivered as asked, or a failure that was logged
  LeftOnClipboard,  // pasted, but the application never fetched it: the text stays on the clipboard
};

// Longer texts are cut to this many characters.
inline constexpr std::size_t kMaxOutputChars = 100'000;

// The clipboard content one paste will put back, read ahead and kept current until the paste
// (see prepare_paste). Dropping it stops the reading.
class PreparedPaste {
 public:
  explicit PreparedPaste(std::vector<std::pair<platform::Selection, std::unique_ptr<platform::IClipboardCopy>>> copies)
      : copies_(std::move(copies)) {}

  // The copy kept for `selection`, handed over once; null when none was kept.
  std::unique_ptr<platform::IClipboardCopy> take_copy(platform::Selection selection);

 private:
  std::vector<std::pair<platform::Selection, std::unique_ptr<platform::IClipboardCopy>>> copies_;
};

class OutputService {
 public:
  OutputService(platform::IClipboard& clipboard, platform::IKeyboard& keyboard, OutputTiming timing = {})
      : clipboard_(clipboard), keyboard_(keyboard), timing_(timing) {}

  // Only a failed clipboard write is returned (before any key is sent); failures of key events and of
  // the clipboard restore are logged and the result is still success. A paste the application does
  // not fetch is logged as failed and leaves the text on the clipboard (the earlier content is not
  // put back), so the user can paste it by hand.
  //
  // `prepared`: what prepare_paste read ahead for this output (taken from it); none: the paste reads the
  // clipboard's content itself.
  core::AppResult<OutputOutcome> output_text(std::string text, const OutputOptions& options,
                                             PreparedPaste* prepared = nullptr) const;

  // Starts copying what the clipboard holds now (and keeping the copy current) for an output with
  // these options that comes later, so its paste need not read the clipboard. Returns at once. Null
  // when that output puts nothing back (no key-chord paste, or "copy_to_clipboard").
  std::unique_ptr<PreparedPaste> prepare_paste(const OutputOptions& options) const;

  // Replaces the clipboard's content with the text.
  core::AppResult<void> write_clipboard_text(std::string_view text,
                                             platform::Selection selection = platform::Selection::Clipboard) const;

 private:
  enum class Delivery { Delivered, Failed, NotFetched };
  // Each tells whether the text reached the application (typed, or pasted and fetched): the send
  // key follows only then, so a failed output never sends an empty or stale message.
  core::AppResult<Delivery> paste_with_chord(const std::string& text, std::size_t chars, const OutputOptions& options,
                                             PreparedPaste* prepared) const;
  bool type_directly(const std::string& text, std::size_t chars) const;
  void send_auto_submit_key(const std::string& key) const;

  platform::IClipboard& clipboard_;
  platform::IKeyboard& keyboard_;
  const OutputTiming timing_;
};

}  // namespace tamberly::services
