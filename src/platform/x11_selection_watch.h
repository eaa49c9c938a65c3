// Keeps copies of X selections current ahead of a paste. A thread of its own learns of every change
// of a selection's owner through XFixes selection events and reads a watched selection again (over a
// second connection) each time; a paste then takes the copy without reading, unless the selection
// changed since, which one round trip to the X server tells.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_connection.h"

namespace tamberly::platform {

class X11SelectionWatch {
 public:
  // Fails when the display cannot be reached or has no XFixes extension.
  static std::expected<std::unique_ptr<X11SelectionWatch>, std::string> start(const std::string& display_name,
                                                                              SelectionReadLimits limits);
  ~X11SelectionWatch();
  X11SelectionWatch(const X11SelectionWatch&) = delete;
  X11SelectionWatch& operator=(const X11SelectionWatch&) = delete;

  using CopyId = std::uint64_t;

  // Starts keeping a copy of the selection's content: read at once and after every change of owner.
  // Returns at once.
  CopyId keep(Selection selection);
  // The content of the selection now: the copy when its owner did not change since the copy was read,
  // else read anew. Ends the keeping. An empty snapshot when the watch has stopped or does not answer.
  ClipboardSnapshot take(CopyId id, Selection selection);
  // Ends the keeping without waiting.
  void drop(CopyId id);

  // False once the thread ended (the connection to the X server was lost).
  bool running() const;

 private:
  struct Kept {
    CopyId id = 0;
    Selection selection = Selection::Clipboard;
    std::optional<ClipboardSnapshot> snapshot;  // none until the first read ended
    std::uint64_t read_at_change = 0;           // the selection's change count when the read began
  };

  X11SelectionWatch(std::unique_ptr<X11Connection> events, std::string display_name, SelectionReadLimits limits,
                    int xfixes_event_base, int wake_fd);

  void post(std::function<void()> command);
  void thread_main();
  // Counts the owner changes the server reported so far; with a round trip first, every change the
  // server made before this call.
  void take_events();
  void sync_events();
  Kept* first_stale();
  void refresh(Kept& kept);
  ClipboardSnapshot read_now(Selection selection, const SelectionReadLimits& limits);
  std::uint64_t& changes(Selection selection);

  // Used by the thread only.
  std::unique_ptr<X11Connection> events_;  // XFixes selection events
  std::unique_ptr<X11Connection> reader_;  // the reads (they consume their connection's events)
  const std::string display_name_;
  const SelectionReadLimits limits_;
  const int xfixes_event_base_;
  const int wake_fd_;
  Atom clipboard_atom_ = 0;
  Atom primary_atom_ = 0;
  std::array<std::uint64_t, 2> changes_{};
  std::vector<Kept> kept_;

  // Shared with the calling threads.
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  bool stopping_ = false;
  bool running_ = true;
  CopyId next_id_ = 1;

  std::thread thread_;  // last: it starts once everything above is set
};

}  // namespace tamberly::platform
