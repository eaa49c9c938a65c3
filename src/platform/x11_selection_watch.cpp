#include "platform/x11_selection_watch.h"

#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "core/logging.h"
#include "platform/x11_selection_reader.h"

namespace tamberly::platform {
namespace {

auto log() {
  return core::logger("tamberly::platform::x11");
}

std::size_t byte_count(const ClipboardSnapshot& snapshot) {
  std::size_t bytes = 0;
  for (const auto& item : snapshot.items) bytes += item.data.size();
  return bytes;
}

}  // namespace

std::expected<std::unique_ptr<X11SelectionWatch>, std::string> X11SelectionWatch::start(const std::string& display_name,
                                                                                        SelectionReadLimits limits) {
  auto events = X11Connection::open(display_name);
  if (!events) return std::unexpected(X11Connection::unreachable_message(display_name));
  Display* display = events->display();
  int event_base = 0;
  int error_base = 0;
  int major = 5;
  int minor = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base) || !XFixesQueryVersion(display, &major, &minor))
    return std::unexpected("the X server has no XFixes extension");
  // A new owner, and an owner that went away (its window or its whole connection): each changes what
  // the selection holds.
  const unsigned long mask =
      XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask | XFixesSelectionClientCloseNotifyMask;
  for (const char* selection : {"CLIPBOARD", "PRIMARY"})
    XFixesSelectSelectionInput(display, events->root(), events->atom(selection), mask);
  if (auto error = events->sync()) return std::unexpected("cannot watch the clipboard: " + *error);
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return std::unexpected("cannot create the clipboard watch's wake-up descriptor");
  return std::unique_ptr<X11SelectionWatch>(
      new X11SelectionWatch(std::move(events), display_name, limits, event_base, wake_fd));
}

X11SelectionWatch::X11SelectionWatch(std::unique_ptr<X11Connection> events, std::string display_name,
                                     SelectionReadLimits limits, int xfixes_event_base, int wake_fd)
    : events_(std::move(events)),
      display_name_(std::move(display_name)),
      limits_(limits),
      xfixes_event_base_(xfixes_event_base),
      wake_fd_(wake_fd),
      clipboard_atom_(events_->atom("CLIPBOARD")),
      primary_atom_(events_->atom("PRIMARY")),
      thread_([this] { thread_main(); }) {}

X11SelectionWatch::~X11SelectionWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(wake_fd_);
}

bool X11SelectionWatch::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void X11SelectionWatch::post(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    commands_.push_back(std::move(command));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

X11SelectionWatch::CopyId X11SelectionWatch::keep(Selection selection) {
  CopyId id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
  }
  post([this, id, selection] { kept_.push_back(Kept{id, selection, std::nullopt, 0}); });
  return id;
}

void X11SelectionWatch::drop(CopyId id) {
  post([this, id] { std::erase_if(kept_, [&](const Kept& kept) { return kept.id == id; }); });
}

ClipboardSnapshot X11SelectionWatch::take(CopyId id, Selection selection) {
  auto promise = std::make_shared<std::promise<ClipboardSnapshot>>();
  auto future = promise->get_future();
  post([this, id, selection, promise] {
    // Every change the server made until now is counted before the copy is judged.
    sync_events();
    const auto found = std::ranges::find_if(kept_, [&](const Kept& kept) { return kept.id == id; });
    if (found != kept_.end() && found->snapshot && found->read_at_change == changes(selection)) {
      log()->debug("先読みしたクリップボードを使います");
      promise->set_value(std::move(*found->snapshot));
    } else {
      log()->debug("クリップボードを読み直します (先読みの後に変わったか、読み終わっていません)");
      promise->set_value(read_now(selection, limits_));
    }
    if (found != kept_.end()) kept_.erase(found);
  });
  // The thread may be in a read already (of a copy gone stale), and this one may need another.
  const auto limit = 2 * limits_.total_timeout_ms + std::chrono::seconds(2);
  if (future.wait_for(limit) != std::future_status::ready) {
    log()->warn("クリップボードの読み取りが終わりません");
    drop(id);
    return {};
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return {};  // the watch stopped before it got to the request
  }
}

std::uint64_t& X11SelectionWatch::changes(Selection selection) {
  return changes_[selection == Selection::Primary ? 1 : 0];
}

void X11SelectionWatch::take_events() {
  Display* display = events_->display();
  while (!events_->broken() && XPending(display) > 0) {
    XEvent event{};
    XNextEvent(display, &event);
    if (event.type != xfixes_event_base_ + XFixesSelectionNotify) continue;
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notice.selection == clipboard_atom_) ++changes(Selection::Clipboard);
    if (notice.selection == primary_atom_) ++changes(Selection::Primary);
  }
}

void X11SelectionWatch::sync_events() {
  // The server sends the notices of the changes it made before it answers the round trip.
  events_->sync();
  take_events();
}

X11SelectionWatch::Kept* X11SelectionWatch::first_stale() {
  for (auto& kept : kept_) {
    if (!kept.snapshot || kept.read_at_change != changes(kept.selection)) return &kept;
  }
  return nullptr;
}

void X11SelectionWatch::refresh(Kept& kept) {
  sync_events();
  const std::uint64_t at = changes(kept.selection);
  const CopyId id = kept.id;
  // Nobody waits for this read while the user speaks: a large form that converts slowly gets the whole
  // time a copy may take instead of one form's share, rather than being left out.
  SelectionReadLimits background = limits_;
  background.per_target_timeout_ms = std::max(limits_.per_target_timeout_ms, limits_.total_timeout_ms);
  ClipboardSnapshot snapshot = read_now(kept.selection, background);
  // The list is not touched while reading (only this thread changes it), so `kept` is still valid.
  kept.snapshot = std::move(snapshot);
  kept.read_at_change = at;
  log()->debug("クリップボードを先読みしました (#{}: {} 形式, {} バイト)", id, kept.snapshot->items.size(),
               byte_count(*kept.snapshot));
}

ClipboardSnapshot X11SelectionWatch::read_now(Selection selection, const SelectionReadLimits& limits) {
  if (!reader_ || reader_->broken()) reader_ = X11Connection::open(display_name_);
  if (!reader_) return {};
  const char* name = selection == Selection::Primary ? "PRIMARY" : "CLIPBOARD";
  return read_selection(*reader_, reader_->atom(name), limits);
}

void X11SelectionWatch::thread_main() {
  pthread_setname_np(pthread_self(), "x11-clip-watch");
  for (;;) {
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
    take_events();
    if (events_->broken()) break;
    // One read at a time, then a look at the commands again: a paste may be waiting for its copy.
    if (Kept* stale = first_stale()) {
      refresh(*stale);
      continue;
    }
    pollfd fds[2] = {{ConnectionNumber(events_->display()), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, -1);
    std::uint64_t drained = 0;
    [[maybe_unused]] const auto read_bytes = read(wake_fd_, &drained, sizeof drained);
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  commands_.clear();  // their callers learn of it through the broken promise
}

}  // namespace tamberly::platform
