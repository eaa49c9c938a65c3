// A mutual-exclusion lock that serves its callers strictly in the order they asked for it (a ticket
// lock on a condition variable). std::mutex makes no such promise, and a busy writer could starve
// a reader behind it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tamberly::db {

class FifoLock {
 public:
  FifoLock() = default;
  FifoLock(const FifoLock&) = delete;
  FifoLock& operator=(const FifoLock&) = delete;

  // Blocks the calling thread until every earlier caller has had its turn. Not re-entrant.
  void lock();
  void unlock();

  // Callers holding or waiting for the lock (for diagnostics and tests).
  std::size_t queue_length() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
};

}  // namespace tamberly::db
