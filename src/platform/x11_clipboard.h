// The X11 CLIPBOARD and PRIMARY selections as the program's clipboard. Writing takes the selection
// over and serves it from a thread of its own until another program takes it; reading copies every
// form the current owner offers over a short-lived connection of its own. Copies kept for a later
// paste are read and kept current by a watching thread (XFixes selection events).
#pragma once

// Xlib stays out of this header: its macros (None, Bool, Status…) would leak into every user.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace tamberly::platform {

// Limits of copying the clipboard's content.
struct SelectionReadLimits {
  // How long one target's owner may take to answer (a large image may be converted on request).
  std::chrono::milliseconds per_target_timeout_ms{1000};
  // How long the whole snapshot may take; targets not read by then are left out.
  std::chrono::milliseconds total_timeout_ms{3000};
  // The most data the snapshot keeps; forms that would exceed it are left out.
  std::size_t max_total_bytes = 64 * 1024 * 1024;
};

// How the clipboard's content is served.
struct SelectionOwnerConfig {
  // An incremental transfer whose requestor stops taking chunks is dropped after this.
  std::chrono::milliseconds transfer_stall_timeout_ms{5000};
  // Data above this size goes incrementally; 0 means the most one request can carry.
  std::size_t max_chunk_bytes = 0;
};

class X11SelectionOwner;
class X11SelectionWatch;

struct X11ClipboardConfig {
  std::string display_name;  // empty: $DISPLAY
  SelectionReadLimits read_limits;
  SelectionOwnerConfig owner;
};

class X11Clipboard final : public IClipboard {
 public:
  // Fails when the X display cannot be reached.
  static std::expected<std::unique_ptr<X11Clipboard>, std::string> create(X11ClipboardConfig config = {});
  ~X11Clipboard() override;

  std::expected<void, std::string> write_text(std::string_view text, Selection selection) override;
  ClipboardSnapshot snapshot(Selection selection) override;
  std::unique_ptr<IClipboardCopy> keep_copy(Selection selection) override;
  std::expected<void, std::string> restore(ClipboardSnapshot snapshot, Selection selection) override;
  void expect_paste() override;
  bool wait_for_paste(std::chrono::milliseconds timeout) override;

  // Set by the owners' serving threads when the application in front fetched an expected paste.
  struct PasteSignal {
    std::mutex mutex;
    std::condition_variable fetched_changed;
    bool fetched = false;
  };

 private:
  explicit X11Clipboard(X11ClipboardConfig config);
  // The selection's serving owner, started on first use and anew when the last one lost its
  // connection. Shared so a call in progress keeps it alive while another thread replaces it.
  std::expected<std::shared_ptr<X11SelectionOwner>, std::string> owner(Selection selection);
  // The owners started so far.
  std::vector<std::shared_ptr<X11SelectionOwner>> started_owners();
  // The thread that keeps copies current, started on first use and anew when it lost its connection;
  // null when the selections cannot be watched.
  std::shared_ptr<X11SelectionWatch> watch();

  const X11ClipboardConfig config_;
  const std::shared_ptr<PasteSignal> paste_ = std::make_shared<PasteSignal>();
  std::mutex mutex_;
  std::shared_ptr<X11SelectionOwner> clipboard_owner_;
  std::shared_ptr<X11SelectionOwner> primary_owner_;
  std::shared_ptr<X11SelectionWatch> watch_;
  bool watch_failure_logged_ = false;
};

}  // namespace tamberly::platform
