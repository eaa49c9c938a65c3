// Owns an X selection (the CLIPBOARD) and serves its content from a thread of its own: targets
// list, text in its usual encodings, any other form taken from a snapshot, large data incrementally
// (INCR), MULTIPLE requests. The thread keeps serving until another program takes the selection
// over or the owner is destroyed, so it works with or without a toolkit main loop.
#pragma once

#include <chrono>
#include <condition_variable>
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

class X11SelectionOwner {
 public:
  // Called on the serving thread when the application an expect_paste watches has fetched the text.
  using PasteFetched = std::function<void()>;

  // Starts serving on `connection` (which the thread then uses exclusively).
  static std::expected<std::unique_ptr<X11SelectionOwner>, std::string> start(std::unique_ptr<X11Connection> connection,
                                                                              std::string selection_name,
                                                                              SelectionOwnerConfig config = {},
                                                                              PasteFetched on_paste_fetched = {});
  ~X11SelectionOwner();
  X11SelectionOwner(const X11SelectionOwner&) = delete;
  X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;

  // Takes the selection with this content (replacing what was served before).
  std::expected<void, std::string> own_text(std::string text);
  std::expected<void, std::string> own_snapshot(ClipboardSnapshot snapshot);

  // Watches for the focused application to fetch the content served now; a fetch is reported through
  // `on_paste_fetched` and by wait_for_paste.
  void expect_paste();
  bool wait_for_paste(std::chrono::milliseconds timeout);
  // Stops watching without waiting.
  void end_paste_watch();

  // False once the serving thread ended (the connection to the server was lost).
  bool serving() const;

  struct Content;
  struct Transfer;

 private:
  X11SelectionOwner(std::unique_ptr<X11Connection> connection, Atom selection, Window window, int wake_fd,
                    SelectionOwnerConfig config, PasteFetched on_paste_fetched);

  // How a request was answered: refused, with a description of the selection (TARGETS, TIMESTAMP),
  // with data, or with the start of an incremental transfer.
  enum class Outcome { Refused, Described, Data, Incremental };

  std::expected<void, std::string> run_on_thread(std::function<std::expected<void, std::string>()> command);
  std::expected<void, std::string> take_selection(std::shared_ptr<Content> content);
  std::expected<Time, std::string> server_time();

  void thread_main();
  void handle_event(const XEvent& event);
  void handle_request(const XSelectionRequestEvent& request);
  Outcome convert(Window requestor, Atom target, Atom property, const std::shared_ptr<const Content>& content,
                  bool allow_incremental);
  Outcome answer_multiple(const XSelectionRequestEvent& request, const std::shared_ptr<const Content>& content);
  void continue_transfer(const XPropertyEvent& event);
  void drop_stalled_transfers();
  void stop_watching(Window requestor);
  void note_served(Window requestor, std::uint64_t generation);
  std::size_t chunk_bytes() const;

  std::unique_ptr<X11Connection> x_;
  Display* display_;
  const Atom selection_;
  const Window window_;
  const int wake_fd_;
  const SelectionOwnerConfig config_;
  const unsigned long resource_id_mask_;
  const PasteFetched on_paste_fetched_;
  std::thread thread_;

  // Used by the serving thread only.
  std::shared_ptr<const Content> content_;
  Time owned_since_ = CurrentTime;
  std::vector<std::unique_ptr<Transfer>> transfers_;

  // Shared with the calling threads.
  mutable std::mutex mutex_;
  std::condition_variable paste_fetched_;
  std::deque<std::function<void()>> commands_;
  bool stopping_ = false;
  bool serving_ = true;
  std::uint64_t generation_ = 0;  // of the content being served
  struct PasteWatch {
    bool active = false;
    std::uint64_t generation = 0;
    std::optional<unsigned long> client;  // the focused program's resource-id base; none: any program
    bool fetched = false;
  } paste_;
};

}  // namespace tamberly::platform
