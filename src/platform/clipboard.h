// The desktop clipboard as the output of a dictation uses it: put a text on it, take a copy of
// whatever it holds so it can be put back (read ahead of the paste, and kept current), and learn when
// the application in front fetched a paste. Domain code talks to IClipboard; x11_clipboard.h has the
// X11 implementation.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::platform {

// One form of the clipboard's content, as its owner offered it (a text encoding, an image format…).
struct ClipboardItem {
  std::string target;  // the name the form is asked for by ("UTF8_STRING", "image/png", …)
  std::string type;    // the type the owner labelled the data with
  int format = 8;      // 8, 16 or 32 bits per unit
  // The units as the X client library holds them: bytes for 8, shorts for 16, longs for 32.
  std::string data;

  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

// Everything the clipboard held at one moment, in every form its owner offered.
struct ClipboardSnapshot {
  std::vector<ClipboardItem> items;

  // The data of the form `target`, or nullptr.
  const ClipboardItem* find(std::string_view target) const {
    for (const auto& item : items) {
      if (item.target == target) return &item;
    }
    return nullptr;
  }
  friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
};

// Which of the desktop's two clipboards: the CLIPBOARD that Ctrl+V pastes, or the PRIMARY
// selection that X programs paste with Shift+Insert and the middle mouse button.
enum class Selection { Clipboard, Primary };

// A copy of a selection's content made ahead of a paste and kept current until the paste takes it:
// read at once in the background, and read again whenever a program (this one included) takes the
// selection over. Dropping it stops the watching and frees the copy.
class IClipboardCopy {
 public:
  virtual ~IClipboardCopy() = default;

  // The selection's content as it is now: the copy when no program took the selection over since it
  // was read, otherwise read anew (a read in progress is waited for). Stops the watching, so the
  // paste that follows may change the selection. Call it once; a later call reads anew.
  virtual ClipboardSnapshot take() = 0;
};

// Thread-safe. Errors are the clipboard layer's own texts.
class IClipboard {
 public:
  virtual ~IClipboard() = default;

  // Replaces the selection's content with a Unicode text. Returns once the desktop confirmed that the
  // text is there, so a paste may follow at once.
  virtual std::expected<void, std::string> write_text(std::string_view text, Selection selection) = 0;

  // A copy of the selection's current content in all its forms; an empty snapshot when it holds
  // nothing or cannot be read.
  virtual ClipboardSnapshot snapshot(Selection selection) = 0;

  // Starts keeping a copy of the selection's content for a paste that comes later. Returns at once;
  // the reading happens on a thread of the clipboard's own.
  virtual std::unique_ptr<IClipboardCopy> keep_copy(Selection selection) = 0;

  // Replaces the selection's content with a snapshot taken earlier. Taken by value: a large image is
  // handed over, not copied again.
  virtual std::expected<void, std::string> restore(ClipboardSnapshot snapshot, Selection selection) = 0;

  // Call right before sending the paste key chord: from then on, wait_for_paste waits for the
  // application that has the keyboard focus to fetch the content of either selection.
  virtual void expect_paste() = 0;

  // True once that application fetched the content (since expect_paste), false after `timeout`.
  virtual bool wait_for_paste(std::chrono::milliseconds timeout) = 0;
};

}  // namespace tamberly::platform
