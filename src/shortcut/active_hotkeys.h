// The live bindings of the running program: what the key listeners compare key events against and
// what the hotkey commands replace, suspend and resume.
//
// Thread-safety: the two bindings sit behind one reader-writer lock; read() and write() may be
// called from any thread. A listener registered with set_change_listener is told after every write
// (outside the lock), so a backend that must re-grab keys learns of a change at once. A backend
// also registers the claim that a change makes before it is stored (set_claim), so that a
// combination another program holds is refused while the old binding stays in force.
#pragma once

#include "shortcut/grab_refusal.h"
#include "shortcut/key_names.h"

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace tamberly::shortcut {

// The two hotkeys, addressed on the command side by the ids "toggle" and "ptt".
enum class BindingId { Toggle, Ptt };

inline constexpr std::string_view kToggleBindingId = "toggle";
inline constexpr std::string_view kPttBindingId = "ptt";

// "toggle" or "ptt" (compared byte for byte); nothing for any other text.
std::optional<BindingId> binding_id_from_text(std::string_view id);
std::string_view binding_id_text(BindingId id);
BindingId other_binding(BindingId id);

struct LiveBinding {
  std::vector<KeyCode> modifiers;  // in the order of the names they came from
  KeyCode key;                     // the main key
  bool suspended = false;          // true while the web interface records a new combination

  friend bool operator==(const LiveBinding&, const LiveBinding&) = default;
};

// Both bindings as one value, copied out under the read lock.
struct BindingPair {
  LiveBinding toggle;
  LiveBinding ptt;

  const LiveBinding& operator[](BindingId id) const { return id == BindingId::Toggle ? toggle : ptt; }
  LiveBinding& operator[](BindingId id) { return id == BindingId::Toggle ? toggle : ptt; }
};

class ActiveHotkeys {
 public:
  ActiveHotkeys(LiveBinding toggle, LiveBinding ptt) : bindings_{std::move(toggle), std::move(ptt)} {}
  ActiveHotkeys(const ActiveHotkeys&) = delete;
  ActiveHotkeys& operator=(const ActiveHotkeys&) = delete;

  // Runs `fn(const BindingPair&)` under the read lock.
  template <typename F>
  decltype(auto) read(F&& fn) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(fn)(static_cast<const BindingPair&>(bindings_));
  }

  BindingPair snapshot() const {
    return read([](const BindingPair& pair) { return pair; });
  }

  // Runs `fn(BindingPair&)` under the write lock, then tells the change listener.
  template <typename F>
  void write(F&& fn) {
    {
      std::unique_lock lock(mutex_);
      std::forward<F>(fn)(bindings_);
    }
    notify_changed();
  }

  // Serialises the check-then-replace of a binding change: whoever holds it may rely on the other
  // binding staying as it read it until it has replaced its own.
  std::mutex& change_mutex() { return change_mutex_; }

  // At most one listener; an empty function removes it. It runs on the writing thread and must not
  // take this object's locks.
  void set_change_listener(std::function<void()> listener);

  // Grabs `binding`'s combination for `id` now, before the change is stored and written: the
  // running backend holds it from then on (a later write of the binding keeps it, any other grab
  // update lets it go). Succeeds when no backend registered a claim (none could start, or none is
  // wanted here). Any thread.
  using Claim = std::function<std::expected<void, GrabRefusal>(BindingId id, const LiveBinding& binding)>;
  std::expected<void, GrabRefusal> claim(BindingId id, const LiveBinding& binding);
  // At most one claim; an empty function removes it, after waiting for a claim in progress. It
  // runs on the claiming thread and must not take this object's locks.
  void set_claim(Claim claim);

 private:
  void notify_changed();

  mutable std::shared_mutex mutex_;
  BindingPair bindings_;
  std::mutex change_mutex_;
  std::mutex listener_mutex_;
  std::function<void()> listener_;
  std::mutex claim_mutex_;
  Claim claim_;
};

}  // namespace tamberly::shortcut
