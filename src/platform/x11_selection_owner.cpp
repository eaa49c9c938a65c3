/*
 * Serves one X selection from a dedicated thread, so it works with or without a toolkit loop.
 * Public calls (own_text, own_snapshot, expect_paste) are wrapped by run_on_thread into commands
 * queued under mutex_, and the thread is woken through an eventfd. Each pass of thread_main runs
 * the queued commands, then drains X events: SelectionRequest goes through handle_request to
 * convert or answer_multiple, deletions on a requestor's property drive INCR chunks in
 * continue_transfer, and SelectionClear drops the content. Published content is immutable and
 * numbered by generation; transfers keep their own reference to it. note_served matches finished
 * deliveries against the paste watch that expect_paste records.
 */
#include "platform/x11_selection_owner.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "core/logging.h"
#include "core/utf8.h"

namespace tamberly::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Xlib keeps format-32 property data as long and format-16 data as short in client memory, so
// stored data is measured in client units rather than wire bytes; on a 64-bit client, three
// format-32 atoms take 24 bytes here but 12 on the wire.
std::size_t unit_bytes_in_client(int format) {
  return format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
}

// The text as ISO Latin-1 (what the target STRING means), or nothing when it has other characters.
std::optional<std::string> to_latin1(std::string_view utf8) {
  std::string latin1;
  // Any code point above 0xFF makes the whole text unfit for STRING: "é" (U+00E9) becomes the
  // single byte 0xE9, while any text containing "€" yields nothing.
  for (const char32_t c : core::decode_utf8(utf8)) {
    if (c > 0xFF) return std::nullopt;
    latin1.push_back(static_cast<char>(c));
  }
  return latin1;
}

auto log() {
  return core::logger("tamberly::platform::x11");
}

}  // namespace

// Once take_selection publishes it, it is only shared as const; generation tells which ownership a
// fetch belongs to.
struct X11SelectionOwner::Content {
  struct Form {
    Atom target = None;
    Atom type = None;
    int format = 8;
    std::string data;  // client units
    std::size_t units() const { return data.size() / unit_bytes_in_client(format); }
  };
  std::uint64_t generation = 0;
  std::vector<Form> forms;

  // Linear search; with duplicate targets, the first form wins.
  const Form* find(Atom target) const {
    for (const auto& form : forms) {
      if (form.target == target) return &form;
    }
    return nullptr;
  }
};

// One INCR transfer in progress, identified by requestor window and property; `form` points into
// `content`, which stays valid because the transfer holds it. next_unit counts client units
// already sent.
struct X11SelectionOwner::Transfer {
  Window requestor = None;
  Atom property = None;
  std::shared_ptr<const Content> content;  // kept alive even if the selection changes meanwhile
  const Content::Form* form = nullptr;
  std::size_t next_unit = 0;
  Clock::time_point deadline{};
};

// The 1x1 window never maps; it owns the selection and receives PropertyNotify for the timestamp
// property. The sync surfaces window errors before any thread exists.
std::expected<std::unique_ptr<X11SelectionOwner>, std::string> X11SelectionOwner::start(
    std::unique_ptr<X11Connection> connection, std::string selection_name, SelectionOwnerConfig config,
    PasteFetched on_paste_fetched) {
  Display* display = connection->display();
  const Atom selection = connection->atom(selection_name);
  const Window window = XCreateSimpleWindow(display, connection->root(), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  if (auto error = connection->sync()) return std::unexpected("cannot create the clipboard window: " + *error);
  // Non-blocking, so the thread's read after each poll returns at once when nothing was written.
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    XDestroyWindow(display, window);
    return std::unexpected("cannot create the clipboard thread's wake-up descriptor");
  }
  return std::unique_ptr<X11SelectionOwner>(
      new X11SelectionOwner(std::move(connection), selection, window, wake_fd, config, std::move(on_paste_fetched)));
}

X11SelectionOwner::X11SelectionOwner(std::unique_ptr<X11Connection> connection, Atom selection, Window window,
                                     int wake_fd, SelectionOwnerConfig config, PasteFetched on_paste_fetched)
    : x_(std::move(connection)),
      display_(x_->display()),
      selection_(selection),
      window_(window),
      wake_fd_(wake_fd),
      config_(config),
      resource_id_mask_(x_->resource_id_mask()),
      on_paste_fetched_(std::move(on_paste_fetched)) {
  // Started last, after every member it uses has been initialised.
  thread_ = std::thread([this] { thread_main(); });
}

X11SelectionOwner::~X11SelectionOwner() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, then the eventfd write wakes poll; thread_main checks stopping_ at the
    // top of each pass.
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
  // Joined before the window is destroyed, so the display is no longer used by the thread.
  thread_.join();
  // Closing the connection gives the selection up.
  XDestroyWindow(display_, window_);
  x_->sync();
  close(wake_fd_);
}

bool X11SelectionOwner::serving() const {
  std::lock_guard lock(mutex_);
  return serving_;
}

std::expected<void, std::string> X11SelectionOwner::run_on_thread(
    std::function<std::expected<void, std::string>()> command) {
  // Held by shared_ptr because std::function needs a copyable lambda, and the queued command may
  // outlive this call when the wait times out.
  auto promise = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto future = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    // Once the thread has ended, a queued command would never run.
    if (!serving_) return std::unexpected("the connection to the X server was lost");
    commands_.push_back([promise, command = std::move(command)] { promise->set_value(command()); });
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
  // On timeout the command stays queued and may still run later.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return std::unexpected("the clipboard thread does not answer");
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected("the connection to the X server was lost");
  }
}

std::expected<void, std::string> X11SelectionOwner::own_text(std::string text) {
  return run_on_thread([this, text = std::move(text)]() -> std::expected<void, std::string> {
    auto content = std::make_shared<Content>();
    const Atom utf8 = x_->atom("UTF8_STRING");
    // The order of pushes fixes the order of TARGETS after its three fixed entries; TEXT is
    // answered with type UTF8_STRING, and STRING is offered only when the text fits Latin-1.
    content->forms.push_back({utf8, utf8, 8, text});
    const Atom mime = x_->atom("text/plain;charset=utf-8");
    content->forms.push_back({mime, mime, 8, text});
    content->forms.push_back({x_->atom("TEXT"), utf8, 8, text});
    if (auto latin1 = to_latin1(text)) content->forms.push_back({XA_STRING, XA_STRING, 8, std::move(*latin1)});
    return take_selection(std::move(content));
  });
}

std::expected<void, std::string> X11SelectionOwner::own_snapshot(ClipboardSnapshot snapshot) {
  return run_on_thread([this, snapshot = std::move(snapshot)]() mutable -> std::expected<void, std::string> {
    auto content = std::make_shared<Content>();
    for (auto& item : snapshot.items) {
      // Other formats cannot be stored in a property, so such items are dropped silently.
      if (item.format != 8 && item.format != 16 && item.format != 32) continue;
      // An item without a type is served with its target name as type.
      const Atom type = item.type.empty() ? x_->atom(item.target) : x_->atom(item.type);
      content->forms.push_back({x_->atom(item.target), type, item.format, std::move(item.data)});
    }
    return take_selection(std::move(content));
  });
}

// Runs on the serving thread. XSetSelectionOwner has no reply, so ownership is confirmed by
// reading the owner back and syncing for errors; only then is the content published, with a new
// generation, under the lock.
std::expected<void, std::string> X11SelectionOwner::take_selection(std::shared_ptr<Content> content) {
  x_->sync();  // forget errors of earlier, unrelated requests
  const auto time = server_time();
  if (!time) return std::unexpected(time.error());
  XSetSelectionOwner(display_, selection_, window_, *time);
  const Window owner = XGetSelectionOwner(display_, selection_);
  if (auto error = x_->sync()) return std::unexpected("cannot take the clipboard: " + *error);
  if (owner != window_) return std::unexpected("the X server did not hand the clipboard over");

  std::lock_guard lock(mutex_);
  // Each successful take increments the generation, so a paste watch set for earlier content is
  // not satisfied by fetches of newer content.
  content->generation = ++generation_;
  content_ = std::move(content);
  owned_since_ = *time;
  return {};
}

// ICCCM: take the selection with a real server time, never CurrentTime. A zero-length append to a
// property of our own window makes the server report its time.
std::expected<Time, std::string> X11SelectionOwner::server_time() {
  const Atom property = x_->atom("TAMBERLY_TIMESTAMP");
  // Appending zero elements leaves the property unchanged but still produces a PropertyNotify
  // carrying the server time.
  XChangeProperty(display_, window_, property, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
  XFlush(display_);
  struct Match {
    Window window;
    Atom property;
  } match{window_, property};
  const auto is_stamp = [](Display*, XEvent* event, XPointer arg) -> Bool {
    const auto* m = reinterpret_cast<const Match*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == m->window &&
           event->xproperty.atom == m->property;
  };
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  XEvent event{};
  // XCheckIfEvent removes only the matching event, leaving others queued for thread_main. It
  // checks in 20 ms polls, up to the 2-second deadline.
  while (!XCheckIfEvent(display_, &event, is_stamp, reinterpret_cast<XPointer>(&match))) {
    if (x_->broken()) return std::unexpected("the connection to the X server was lost");
    if (Clock::now() >= deadline) return std::unexpected("the X server does not answer");
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  return event.xproperty.time;
}

void X11SelectionOwner::expect_paste() {
  (void)run_on_thread([this]() -> std::expected<void, std::string> {
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display_, &focus, &revert_to);
    std::optional<unsigned long> client;
    // Clearing the resource-id bits of the focus window gives its client's base: with mask
    // 0x1fffff, focus 0x3a00007 gives 0x3a00000. When there is no client window focus (None,
    // PointerRoot, root), any requestor counts.
    if (focus != None && focus != PointerRoot && focus != x_->root()) client = focus & ~resource_id_mask_;
    std::lock_guard lock(mutex_);
    paste_ = PasteWatch{true, generation_, client, false};
    return {};
  });
}

bool X11SelectionOwner::wait_for_paste(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Wakes on a fetch or when the thread has ended. The watch is turned off in every case, so later
  // fetches are not reported.
  paste_fetched_.wait_for(lock, timeout, [&] { return paste_.fetched || !serving_; });
  const bool fetched = paste_.fetched;
  paste_.active = false;
  return fetched;
}

void X11SelectionOwner::end_paste_watch() {
  std::lock_guard lock(mutex_);
  paste_.active = false;
}

void X11SelectionOwner::note_served(Window requestor, std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    // Ignored when no watch is active, a fetch was already reported, or the data served was of
    // other content.
    if (!paste_.active || paste_.fetched || paste_.generation != generation) return;
    // Any window of the focused client matches, since all its windows share the same base.
    if (paste_.client && (requestor & ~resource_id_mask_) != *paste_.client) return;
    paste_.fetched = true;
    paste_fetched_.notify_all();
  }
  // Outside the lock: the callback takes locks of its own.
  if (on_paste_fetched_) on_paste_fetched_();
}

// Commands run before events, so a selection taken by a command is in place before later requests
// are answered. Poll waits forever with no transfers and 200 ms otherwise, so stalled transfers
// get dropped.
void X11SelectionOwner::thread_main() {
  pthread_setname_np(pthread_self(), "x11-clipboard");
  for (;;) {
    std::deque<std::function<void()>> commands;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      // Swapped out so commands run without the mutex; take_selection and expect_paste lock it
      // themselves.
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
    while (!x_->broken() && XPending(display_) > 0) {
      XEvent event{};
      XNextEvent(display_, &event);
      handle_event(event);
    }
    drop_stalled_transfers();
    if (x_->broken()) break;

    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, transfers_.empty() ? -1 : 200);
    std::uint64_t drained = 0;
    [[maybe_unused]] const auto read_bytes = read(wake_fd_, &drained, sizeof drained);
  }
  std::lock_guard lock(mutex_);
  serving_ = false;
  // Destroying the unset promises makes each waiting run_on_thread report the lost connection.
  commands_.clear();  // their callers learn of it through the broken promise
  paste_fetched_.notify_all();
}

void X11SelectionOwner::handle_event(const XEvent& event) {
  switch (event.type) {
    case SelectionRequest: handle_request(event.xselectionrequest); break;
    case SelectionClear:
      // Later requests are refused; transfers already running keep their own reference to the
      // content.
      if (event.xselectionclear.window == window_ && event.xselectionclear.selection == selection_) {
        log()->debug("クリップボードは別のプログラムに移りました");
        std::lock_guard lock(mutex_);
        content_.reset();
      }
      break;
    case PropertyNotify:
      // Property changes on our own window are timestamp notices, handled in server_time; only
      // requestor windows drive transfers.
      if (event.xproperty.window != window_) continue_transfer(event.xproperty);
      break;
    default: break;
  }
}

void X11SelectionOwner::handle_request(const XSelectionRequestEvent& request) {
  // A reply is sent even on refusal, with property None, so the requestor is not left waiting.
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;

  std::shared_ptr<const Content> content;
  {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock keeps this content alive for the whole answer.
    content = content_;
  }
  Outcome outcome = Outcome::Refused;
  if (request.selection == selection_ && request.owner == window_ && content) {
    // Requestors from before ICCCM 2 name no property: they mean the target's name.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == x_->atom("MULTIPLE")) {
      // MULTIPLE without a property names no pair list and is refused.
      if (request.property != None) outcome = answer_multiple(request, content);
      if (outcome != Outcome::Refused) reply.property = request.property;
    } else {
      outcome = convert(request.requestor, request.target, property, content, true);
      if (outcome != Outcome::Refused) reply.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  // The sync catches errors from the XChangeProperty calls and the send; transfers started for
  // that requestor are discarded.
  if (auto error = x_->sync()) {
    // Typically the requestor's window vanished meanwhile.
    log()->debug("クリップボードの要求に応答できませんでした: {}", *error);
    std::erase_if(transfers_, [&](const auto& t) { return t->requestor == request.requestor; });
    return;
  }
  // Only complete data counts as a fetch; an incremental transfer reports at its end in
  // continue_transfer, and TARGETS or TIMESTAMP never count.
  if (outcome == Outcome::Data) note_served(request.requestor, content->generation);
}

X11SelectionOwner::Outcome X11SelectionOwner::convert(Window requestor, Atom target, Atom property,
                                                      const std::shared_ptr<const Content>& content,
                                                      bool allow_incremental) {
  if (target == x_->atom("TARGETS")) {
    std::vector<long> atoms = {static_cast<long>(x_->atom("TARGETS")), static_cast<long>(x_->atom("TIMESTAMP")),
                               static_cast<long>(x_->atom("MULTIPLE"))};
    for (const auto& form : content->forms) atoms.push_back(static_cast<long>(form.target));
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    return Outcome::Described;
  }
  if (target == x_->atom("TIMESTAMP")) {
    // The server time at which the selection was taken.
    const long time = static_cast<long>(owned_since_);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return Outcome::Described;
  }
  const Content::Form* form = content->find(target);
  if (form == nullptr) return Outcome::Refused;

  // Wire size uses format/8 bytes per unit, not client size: 1000 format-32 units are 8000 client
  // bytes but 4000 wire bytes.
  const std::size_t wire_bytes = form->units() * static_cast<std::size_t>(form->format / 8);
  if (wire_bytes > chunk_bytes()) {
    // Within MULTIPLE an oversized form is refused rather than sent incrementally.
    if (!allow_incremental) return Outcome::Refused;
    // Watch the requestor's property: each deletion asks for the next chunk.
    XSelectInput(display_, requestor, PropertyChangeMask);
    // The INCR marker carries the total wire size in bytes.
    const long size = static_cast<long>(wire_bytes);
    XChangeProperty(display_, requestor, property, x_->atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(std::make_unique<Transfer>(
        Transfer{requestor, property, content, form, 0, Clock::now() + config_.transfer_stall_timeout_ms}));
    return Outcome::Incremental;
  }
  XChangeProperty(display_, requestor, property, form->type, form->format, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(form->data.data()), static_cast<int>(form->units()));
  return Outcome::Data;
}

// MULTIPLE: the requestor's property lists (target, property) pairs; each is converted on its own
// and a refused pair gets None as its property.
X11SelectionOwner::Outcome X11SelectionOwner::answer_multiple(const XSelectionRequestEvent& request,
                                                              const std::shared_ptr<const Content>& content) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  // Reads at most 1024 longs, so only up to 512 pairs are processed; the list must be format 32.
  if (XGetWindowProperty(display_, request.requestor, request.property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &items, &bytes_after, &data) != Success ||
      data == nullptr || format != 32) {
    if (data != nullptr) XFree(data);
    return Outcome::Refused;
  }
  std::vector<long> pairs(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + items);
  XFree(data);
  Outcome outcome = Outcome::Described;
  // An odd trailing element is left as it is.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const auto target = static_cast<Atom>(pairs[i]);
    const auto property = static_cast<Atom>(pairs[i + 1]);
    const Outcome one =
        property == None ? Outcome::Refused : convert(request.requestor, target, property, content, false);
    if (one == Outcome::Refused) pairs[i + 1] = None;
    // One pair that delivered data makes the whole request count as a fetch in handle_request.
    if (one == Outcome::Data) outcome = Outcome::Data;
  }
  XChangeProperty(display_, request.requestor, request.property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
  return outcome;
}

void X11SelectionOwner::continue_transfer(const XPropertyEvent& event) {
  // Only the requestor's deletion asks for the next chunk; notices of our own writes are ignored.
  if (event.state != PropertyDelete) return;
  const auto found = std::ranges::find_if(
      transfers_, [&](const auto& t) { return t->requestor == event.window && t->property == event.atom; });
  if (found == transfers_.end()) return;
  Transfer& transfer = **found;
  const Content::Form& form = *transfer.form;
  // With 262144 chunk bytes at format 32, a chunk holds 65536 units; max keeps at least one unit
  // when the chunk size is smaller than a unit.
  const std::size_t chunk_units = std::max<std::size_t>(1, chunk_bytes() / static_cast<std::size_t>(form.format / 8));
  // Once every unit is sent this is 0, producing the empty closing chunk.
  const std::size_t units = std::min(chunk_units, form.units() - transfer.next_unit);
  // The last chunk is empty: it tells the requestor that the data is complete.
  XChangeProperty(
      display_, transfer.requestor, transfer.property, form.type, form.format, PropModeReplace,
      reinterpret_cast<const unsigned char*>(form.data.data() + transfer.next_unit * unit_bytes_in_client(form.format)),
      static_cast<int>(units));
  transfer.next_unit += units;
  transfer.deadline = Clock::now() + config_.transfer_stall_timeout_ms;
  const bool finished = units == 0;
  // Copied first, because erasing the finished transfer destroys it.
  const Window requestor = transfer.requestor;
  const std::uint64_t generation = transfer.content->generation;
  if (finished) transfers_.erase(found);
  if (auto error = x_->sync()) {
    log()->debug("クリップボードの分割転送を中断しました: {}", *error);
    std::erase_if(transfers_, [&](const auto& t) { return t->requestor == requestor; });
    // The requestor's events stay selected while another transfer to it remains.
    stop_watching(requestor);
    return;
  }
  if (finished) {
    stop_watching(requestor);
    note_served(requestor, generation);
  }
}

void X11SelectionOwner::drop_stalled_transfers() {
  const auto now = Clock::now();
  std::vector<Window> dropped;
  std::erase_if(transfers_, [&](const auto& t) {
    // Each chunk pushes the deadline forward, so only a requestor that deletes nothing for
    // transfer_stall_timeout_ms is dropped.
    if (t->deadline > now) return false;
    dropped.push_back(t->requestor);
    return true;
  });
  for (const Window requestor : dropped) {
    log()->debug("応答のないクリップボードの分割転送を破棄しました (0x{:x})", requestor);
    stop_watching(requestor);
  }
}

void X11SelectionOwner::stop_watching(Window requestor) {
  // A requestor can have several transfers on different properties; its events stay selected until
  // the last one ends.
  if (std::ranges::any_of(transfers_, [&](const auto& t) { return t->requestor == requestor; })) return;
  XSelectInput(display_, requestor, NoEventMask);
  x_->sync();  // the window may be gone; that is fine
}

std::size_t X11SelectionOwner::chunk_bytes() const {
  // A configured size of zero means the connection's largest property size.
  return config_.max_chunk_bytes != 0 ? config_.max_chunk_bytes : x_->max_property_bytes();
}

}  // namespace tamberly::platform
