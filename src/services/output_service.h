// Delivers the final text of a dictation to the application that has the keyboard focus: pasted
// through the clipboard with a key chord, typed as keyboard input, or only put on the clipboard,
// then optionally followed by a send key (Enter or Ctrl+Enter) so a chat message goes out at once.
//
// One blocking call per dictation, run on the blocking pool; it sleeps for its delays. Log target
// "tamberly::services::output_service".
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"

namespace tamberly::services {

// The user's output settings, compared exactly as stored. paste_method: "ctrl_v", "ctrl_shift_v",
// "shift_insert" (clipboard, then that chord), "direct" (typed), "none" (no key action); anything
// else pastes like "ctrl_v". clipboard_handling: "dont_modify" (put the earlier clipboard back after a
// chord paste) or "copy_to_clipboard" (also put the text on the clipboard with "direct" and "none").
// auto_submit_key: "enter", "ctrl_enter", "cmd_enter" (Ctrl+Enter too); nothing or "" is off.
struct OutputOptions {
  std::string paste_method = "ctrl_v";
  std::string clipboard_handling = "dont_modify";
  std::optional<std::string> auto_submit_key;
};

struct OutputTiming {
  // After writing the clipboard (or before typing), so the new content is in place.
  std::chrono::milliseconds clipboard_settle_ms{50};
  // How long the application may take to fetch a pasted text. X11 pastes are fetched after the
  // chord, asynchronously; restoring the clipboard or sending Enter before that would race them.
  std::chrono::milliseconds paste_fetch_timeout_ms{1000};
  // After the fetch, before the earlier clipboard content is put back.
  std::chrono::milliseconds restore_delay_ms{100};
  // Before the send key.
  std::chrono::milliseconds auto_submit_delay_ms{200};
};

// Longer texts are cut to this many characters.
inline constexpr std::size_t kMaxOutputChars = 100'000;

class OutputService {
 public:
  OutputService(platform::IClipboard& clipboard, platform::IKeyboard& keyboard, OutputTiming timing = {})
      : clipboard_(clipboard), keyboard_(keyboard), timing_(timing) {}

  // Only a failed clipboard write is returned (before any key is sent); failures of key events and of
  // the clipboard restore are logged and the result is still success.
  core::AppResult<void> output_text(std::string text, const OutputOptions& options) const;

  // Replaces the clipboard's content with the text.
  core::AppResult<void> write_clipboard_text(std::string_view text) const;

 private:
  // Each returns whether the text reached the application (typed, or pasted and fetched): the send
  // key follows only then, so a failed output never sends an empty or stale message.
  core::AppResult<bool> paste_with_chord(const std::string& text, std::size_t chars,
                                         const OutputOptions& options) const;
  bool type_directly(const std::string& text, std::size_t chars) const;
  void send_auto_submit_key(const std::string& key) const;

  platform::IClipboard& clipboard_;
  platform::IKeyboard& keyboard_;
  const OutputTiming timing_;
};

}  // namespace tamberly::services
