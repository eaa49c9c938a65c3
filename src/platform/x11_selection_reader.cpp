#include "platform/x11_selection_reader.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/logging.h"

namespace tamberly::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Targets that ask the owner to do something or describe the selection itself: never data.
constexpr std::string_view kNonDataTargets[] = {"TARGETS", "MULTIPLE",         "TIMESTAMP",      "SAVE_TARGETS",
                                                "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY"};

std::size_t unit_bytes_in_client(int format) {
  return format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
}

struct Property {
  Atom type = None;
  int format = 8;
  std::string data;  // client units
};

class SelectionReader {
 public:
  SelectionReader(X11Connection& connection, Atom selection, const SelectionReadLimits& limits)
      : x_(connection), display_(connection.display()), selection_(selection), limits_(limits) {}

  ClipboardSnapshot read() {
    if (XGetSelectionOwner(display_, selection_) == None) return {};
    window_ = XCreateSimpleWindow(display_, x_.root(), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    property_ = x_.atom("TAMBERLY_SELECTION");
    total_deadline_ = Clock::now() + limits_.total_timeout_ms;

    ClipboardSnapshot snapshot;
    const auto targets = convert(x_.atom("TARGETS"));
    if (targets && targets->format == 32) {
      std::unordered_set<Atom> seen;
      const auto* atoms = reinterpret_cast<const long*>(targets->data.data());
      const std::size_t count = targets->data.size() / sizeof(long);
      for (std::size_t i = 0; i < count; ++i) {
        const Atom target = static_cast<Atom>(atoms[i]);
        if (target == None || !seen.insert(target).second) continue;
        const std::string name = x_.atom_name(target);
        if (name.empty() || std::ranges::find(kNonDataTargets, name) != std::end(kNonDataTargets)) continue;
        if (Clock::now() >= total_deadline_) {
          log_->debug("クリップボードの読み取り時間切れ: {} 以降を省略", name);
          break;
        }
        auto data = convert(target);
        if (!data) {
          log_->debug("クリップボードの形式 {} を読み取れませんでした", name);
          continue;
        }
        kept_bytes_ += data->data.size();
        snapshot.items.push_back(ClipboardItem{name, x_.atom_name(data->type), data->format, std::move(data->data)});
      }
    }
    XDestroyWindow(display_, window_);
    x_.sync();
    return snapshot;
  }

 private:
  std::size_t budget_left() const {
    return limits_.max_total_bytes > kept_bytes_ ? limits_.max_total_bytes - kept_bytes_ : 0;
  }

  // The data of one target, or nothing when the owner refuses, does not answer in time, or the data
  // does not fit the budget.
  std::optional<Property> convert(Atom target) {
    const auto deadline = std::min(Clock::now() + limits_.per_target_timeout_ms, total_deadline_);
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection_, target, property_, window_, CurrentTime);
    XFlush(display_);

    // Events arrive in order; property changes before the answer belong to earlier requests.
    XEvent event{};
    for (;;) {
      if (!next_event(event, deadline)) return std::nullopt;
      if (event.type == SelectionNotify && event.xselection.requestor == window_ &&
          event.xselection.selection == selection_ && event.xselection.target == target)
        break;
    }
    if (event.xselection.property == None) return std::nullopt;

    auto first = take_property();
    if (!first) return std::nullopt;
    if (first->type != x_.atom("INCR")) return first;
    // The marker holds (a lower bound of) the size in bytes.
    std::size_t announced_bytes = 0;
    if (first->format == 32 && first->data.size() >= sizeof(long)) {
      const long announced = *reinterpret_cast<const long*>(first->data.data());
      if (announced > 0) announced_bytes = static_cast<std::size_t>(announced);
    }
    return read_incremental(deadline, announced_bytes);
  }

  // INCR: the owner writes the data in chunks, each after we deleted the one before; an empty chunk
  // ends it. take_property deleted the INCR marker, which asks for the first chunk.
  std::optional<Property> read_incremental(Clock::time_point deadline, std::size_t announced_bytes) {
    Property result;
    // One allocation instead of a copy at every doubling: fresh memory is slow to fill on a busy machine.
    result.data.reserve(std::min(announced_bytes, budget_left()));
    bool typed = false;
    XEvent event{};
    for (;;) {
      if (!next_event(event, deadline)) return std::nullopt;
      if (event.type != PropertyNotify || event.xproperty.window != window_ || event.xproperty.atom != property_ ||
          event.xproperty.state != PropertyNewValue)
        continue;
      auto chunk = take_property();
      if (!chunk) return std::nullopt;
      if (chunk->type == None) continue;  // already gone: a stale notice
      if (chunk->data.empty()) return typed ? std::optional(std::move(result)) : std::nullopt;
      if (result.data.size() + chunk->data.size() > budget_left()) return std::nullopt;
      if (!typed) {
        result.type = chunk->type;
        result.format = chunk->format;
        typed = true;
      }
      result.data += chunk->data;
    }
  }

  // Reads our property whole and deletes it; nothing when it is too large for the budget.
  std::optional<Property> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const long max_units = static_cast<long>(std::min<std::size_t>(budget_left() / 4 + 1, 0x1fffffff));
    const int status = XGetWindowProperty(display_, window_, property_, 0, max_units, True, AnyPropertyType, &type,
                                          &format, &items, &bytes_after, &data);
    if (status != Success) return std::nullopt;
    Property property;
    property.type = type;
    property.format = format == 0 ? 8 : format;
    if (data != nullptr) {
      property.data.assign(reinterpret_cast<const char*>(data), items * unit_bytes_in_client(property.format));
      XFree(data);
    }
    if (bytes_after > 0 || property.data.size() > budget_left()) {
      XDeleteProperty(display_, window_, property_);
      return std::nullopt;
    }
    return property;
  }

  bool next_event(XEvent& event, Clock::time_point deadline) {
    for (;;) {
      if (x_.broken()) return false;
      if (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  X11Connection& x_;
  Display* display_;
  Atom selection_;
  const SelectionReadLimits& limits_;
  Window window_ = None;
  Atom property_ = None;
  Clock::time_point total_deadline_{};
  std::size_t kept_bytes_ = 0;
  std::shared_ptr<spdlog::logger> log_ = core::logger("tamberly::platform::x11");
};

}  // namespace

ClipboardSnapshot read_selection(X11Connection& connection, Atom selection, const SelectionReadLimits& limits) {
  return SelectionReader(connection, selection, limits).read();
}

}  // namespace tamberly::platform
