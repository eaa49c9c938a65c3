// Drivers of the desktop test tools (tests/tools): a focused text window standing for the
// application in front, and another program on the clipboard.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "test_env.h"

namespace tamberly::testing {

// How a test window treats the paste keys: as a GTK program (from CLIPBOARD), as an X terminal
// (Shift+Insert inserts PRIMARY), or not at all (the keys arrive, nothing is fetched).
enum class PasteKeys { Gtk, Primary, Ignored };

// The two X selections a paste reads from.
enum class XSelection { Clipboard, Primary };

// text_window: a window whose text field has the keyboard focus and reports what it receives.
class TextWindow {
 public:
  // Starts the window and waits until its field has the keyboard focus (ready() tells whether it did).
  explicit TextWindow(const std::string& title = "Tamberly test window", PasteKeys paste = PasteKeys::Gtk);
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  bool ready() const { return ready_; }
  // The field's whole text now.
  std::string text() const;
  // Its event lines so far ("focus-in", "key-press Return ctrl", "text …"; see text_window.c).
  std::vector<std::string> events() const;
  // The key-press lines only, without the "key-press " prefix.
  std::vector<std::string> key_presses() const;
  // Waits until the text equals `expected`; false when it does not within `timeout`.
  bool wait_for_text(std::string_view expected, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  TempDir dir_;
  ChildProcess process_;
  bool ready_ = false;
};

// Waits until `condition` holds, polling every 20 ms; false when it does not within `timeout`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// clipboard_tool own: another program holding the clipboard until it is taken over or this ends.
class ClipboardOwner {
 public:
  struct Form {
    std::string target;
    std::string data;
  };
  // Owns the clipboard with `text` (GTK's usual text forms, when given) and the raw forms.
  ClipboardOwner(std::optional<std::string> text, const std::vector<Form>& forms,
                 XSelection selection = XSelection::Clipboard);
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  bool ready() const { return ready_; }
  // The forms it served so far, one target name per request, in order.
  std::vector<std::string> served() const;

 private:
  TempDir dir_;
  std::optional<ChildProcess> process_;
  bool ready_ = false;
};

// The clipboard's data in form `target`, read by another program (clipboard_tool read).
std::optional<std::string> read_clipboard(const std::string& target, XSelection selection = XSelection::Clipboard);
// The forms the clipboard offers, as another program sees them.
std::vector<std::string> clipboard_targets();

}  // namespace tamberly::testing
