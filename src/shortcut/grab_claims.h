// Claims of key combinations on their way from the hotkey commands to a backend's listener thread,
// the only thread that uses the backend's X connection.
//
// Thread-safety: claim() from any thread; answer_all() from the listener thread.
#pragma once

#include "shortcut/active_hotkeys.h"
#include "shortcut/grab_refusal.h"

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace tamberly::shortcut {

// How long a command waits for the listener to answer its claim. The listener answers at its next
// wake-up, within milliseconds; this only bounds a listener that has stopped.
inline constexpr std::chrono::milliseconds kClaimAnswerTimeout{5000};

class GrabClaims {
 public:
  using Answer = std::function<std::expected<void, GrabRefusal>(BindingId, const LiveBinding&)>;

  // `wake_listener` makes the listener thread call answer_all soon.
  explicit GrabClaims(std::function<void()> wake_listener) : wake_listener_(std::move(wake_listener)) {}

  // Queues the claim, wakes the listener and waits for its answer, at most `timeout`.
  std::expected<void, GrabRefusal> claim(BindingId id, const LiveBinding& binding,
                                         std::chrono::milliseconds timeout = kClaimAnswerTimeout);

  // Answers every queued claim with `answer`, in the order they came.
  void answer_all(const Answer& answer);

 private:
  struct Pending {
    BindingId id;
    LiveBinding binding;
    std::promise<std::expected<void, GrabRefusal>> answer;
  };

  std::function<void()> wake_listener_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Pending>> pending_;
};

}  // namespace tamberly::shortcut
