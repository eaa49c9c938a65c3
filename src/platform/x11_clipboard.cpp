/*
 * Serves the program's clipboard on X11 through three parts: an owner for each selection, started
 * on first use; short-lived connections for reading; and an optional shared watch. Writes and
 * restores go through owner(), which starts or restarts the PRIMARY or CLIPBOARD owner under
 * mutex_. snapshot() opens a fresh connection on every call. keep_copy() returns a WatchedCopy
 * while the watch runs, else a CopyReadWhenTaken that reads only in take(). expect_paste() must
 * come before wait_for_paste(): it clears the shared PasteSignal that each owner's callback sets.
 */
#include "platform/x11_clipboard.h"

#include "core/logging.h"
#include "platform/x11_selection_owner.h"
#include "platform/x11_selection_reader.h"
#include "platform/x11_selection_watch.h"

namespace tamberly::platform {
namespace {

const char* selection_name(Selection selection) {
  return selection == Selection::Primary ? "PRIMARY" : "CLIPBOARD";
}

// Opens and closes its own connection on each call, so it can run on any thread; an unreachable
// display yields a default ClipboardSnapshot rather than an error.
ClipboardSnapshot read_over_new_connection(const X11ClipboardConfig& config, Selection selection) {
  auto connection = X11Connection::open(config.display_name);
  if (!connection) return {};
  return read_selection(*connection, connection->atom(selection_name(selection)), config.read_limits);
}

// Where the selections cannot be watched: the content is read when the paste takes it.
class CopyReadWhenTaken final : public IClipboardCopy {
 public:
  CopyReadWhenTaken(const X11ClipboardConfig& config, Selection selection) : config_(config), selection_(selection) {}
  ClipboardSnapshot take() override { return read_over_new_connection(config_, selection_); }

 private:
  const X11ClipboardConfig config_;
  const Selection selection_;
};

class WatchedCopy final : public IClipboardCopy {
 public:
  WatchedCopy(std::shared_ptr<X11SelectionWatch> watch, const X11ClipboardConfig& config, Selection selection)
      : watch_(std::move(watch)), config_(config), selection_(selection), id_(watch_->keep(selection)) {}
  ~WatchedCopy() override {
    // After take() the watch has already handed the copy over; only an untaken copy is released
    // here.
    if (!taken_) watch_->drop(id_);
  }
  WatchedCopy(const WatchedCopy&) = delete;
  WatchedCopy& operator=(const WatchedCopy&) = delete;

  ClipboardSnapshot take() override {
    // A watch that lost its connection keeps nothing current.
    if (taken_ || !watch_->running()) return read_over_new_connection(config_, selection_);
    taken_ = true;
    return watch_->take(id_, selection_);
  }

 private:
  const std::shared_ptr<X11SelectionWatch> watch_;
  const X11ClipboardConfig config_;
  const Selection selection_;
  const X11SelectionWatch::CopyId id_;
  bool taken_ = false;
};

std::expected<std::unique_ptr<X11SelectionOwner>, std::string> start_owner(
    const X11ClipboardConfig& config, Selection selection, std::shared_ptr<X11Clipboard::PasteSignal> paste) {
  auto connection = X11Connection::open(config.display_name);
  if (!connection) return std::unexpected(X11Connection::unreachable_message(config.display_name));
  // The callback holds its own shared_ptr to the signal, so the signal outlives the clipboard if
  // the owner's thread calls it late.
  return X11SelectionOwner::start(std::move(connection), selection_name(selection), config.owner, [paste] {
    std::lock_guard lock(paste->mutex);
    paste->fetched = true;
    paste->fetched_changed.notify_all();
  });
}

}  // namespace

std::expected<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::create(X11ClipboardConfig config) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<X11Clipboard> clipboard(new X11Clipboard(std::move(config)));
  // The CLIPBOARD's owner at once, so an unreachable display is reported here.
  if (auto owner = clipboard->owner(Selection::Clipboard); !owner) return std::unexpected(owner.error());
  return clipboard;
}

X11Clipboard::X11Clipboard(X11ClipboardConfig config) : config_(std::move(config)) {}

X11Clipboard::~X11Clipboard() = default;

std::expected<std::shared_ptr<X11SelectionOwner>, std::string> X11Clipboard::owner(Selection selection) {
  std::lock_guard lock(mutex_);
  // A reference, so the reset and assignment below replace the member itself.
  auto& owner = selection == Selection::Primary ? primary_owner_ : clipboard_owner_;
  // A failed start leaves the slot empty, so the next call tries again.
  if (!owner || !owner->serving()) {
    const bool restarted = owner != nullptr;
    owner.reset();
    auto started = start_owner(config_, selection, paste_);
    if (!started) return std::unexpected(started.error());
    if (restarted) core::logger("tamberly::platform::x11")->info("クリップボードの接続を再開しました");
    owner = std::move(*started);
  }
  return owner;
}

std::vector<std::shared_ptr<X11SelectionOwner>> X11Clipboard::started_owners() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<X11SelectionOwner>> owners;
  // Copies are taken under the lock so callers can use the owners without holding mutex_ while
  // another thread replaces them.
  for (const auto& owner : {clipboard_owner_, primary_owner_}) {
    if (owner) owners.push_back(owner);
  }
  return owners;
}

std::expected<void, std::string> X11Clipboard::write_text(std::string_view text, Selection selection) {
  auto owner = this->owner(selection);
  if (!owner) return std::unexpected(owner.error());
  return (*owner)->own_text(std::string(text));
}

ClipboardSnapshot X11Clipboard::snapshot(Selection selection) {
  return read_over_new_connection(config_, selection);
}

std::shared_ptr<X11SelectionWatch> X11Clipboard::watch() {
  std::lock_guard lock(mutex_);
  if (watch_ && watch_->running()) return watch_;
  watch_.reset();
  auto started = X11SelectionWatch::start(config_.display_name, config_.read_limits);
  if (!started) {
    // Only the first failure is logged, but a start is tried again on every call.
    if (!watch_failure_logged_) {
      core::logger("tamberly::platform::x11")
          ->warn("クリップボードの変更を監視できないため、ペーストの直前に読み取ります: {}", started.error());
      watch_failure_logged_ = true;
    }
    return nullptr;
  }
  watch_ = std::move(*started);
  return watch_;
}

std::unique_ptr<IClipboardCopy> X11Clipboard::keep_copy(Selection selection) {
  if (auto watch = this->watch()) return std::make_unique<WatchedCopy>(std::move(watch), config_, selection);
  return std::make_unique<CopyReadWhenTaken>(config_, selection);
}

std::expected<void, std::string> X11Clipboard::restore(ClipboardSnapshot snapshot, Selection selection) {
  // An empty snapshot leaves the selection with its current owner instead of taking it over with
  // nothing.
  if (snapshot.items.empty()) return {};
  auto owner = this->owner(selection);
  if (!owner) return std::unexpected(owner.error());
  return (*owner)->own_snapshot(std::move(snapshot));
}

void X11Clipboard::expect_paste() {
  {
    std::lock_guard lock(paste_->mutex);
    // Cleared before the owners start watching, so a fetch left from an earlier paste cannot
    // satisfy the coming wait.
    paste_->fetched = false;
  }
  for (const auto& owner : started_owners()) owner->expect_paste();
}

bool X11Clipboard::wait_for_paste(std::chrono::milliseconds timeout) {
  bool fetched = false;
  {
    std::unique_lock lock(paste_->mutex);
    // The predicate returns at once if the fetch already happened and ignores spurious wakeups;
    // the result is false when the timeout passes first.
    fetched = paste_->fetched_changed.wait_for(lock, timeout, [&] { return paste_->fetched; });
  }
  // The paste watch ends on success and timeout alike, after the signal's lock is released.
  for (const auto& owner : started_owners()) owner->end_paste_watch();
  return fetched;
}

}  // namespace tamberly::platform
