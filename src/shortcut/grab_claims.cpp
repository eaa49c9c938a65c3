/*
 * Passes claims from any thread to the listener thread. claim queues a request with a promise and
 * wakes the listener. answer_all, run on the listener thread, fulfils the queued requests in
 * order.
 */
#include "shortcut/grab_claims.h"

namespace tamberly::shortcut {

std::expected<void, GrabRefusal> GrabClaims::claim(BindingId id, const LiveBinding& binding,
                                                   std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<Pending>(Pending{id, binding, {}});
  auto answered = pending->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(pending);
  }
  wake_listener_();
  // On timeout the request stays queued and is still answered later; the shared_ptr keeps its
  // promise alive after this caller has returned.
  if (answered.wait_for(timeout) != std::future_status::ready) {
    return std::unexpected(GrabRefusal{GrabRefusalKind::Other, "the hotkey listener did not answer"});
  }
  return answered.get();
}

void GrabClaims::answer_all(const Answer& answer) {
  for (;;) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    // The answer runs outside mutex_, so claims queued meanwhile can enter the queue and are
    // served by this same loop before it returns.
    next->answer.set_value(answer(next->id, next->binding));
  }
}

}  // namespace tamberly::shortcut
