#include "db/fifo_lock.h"

namespace tamberly::db {

void FifoLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return now_serving_ == ticket; });
}

void FifoLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++now_serving_;
  }
  // Every waiter checks whether its ticket is next; only one of them is.
  turn_changed_.notify_all();
}

std::size_t FifoLock::queue_length() const {
  std::lock_guard guard(mutex_);
  return static_cast<std::size_t>(next_ticket_ - now_serving_);
}

}  // namespace tamberly::db
