/*
 * Hands out read-only SQLite handles under one mutex and condition variable. acquire reuses the
 * most recently returned idle handle, else reserves a slot in open_count_ and opens a new one
 * outside the lock, else waits. release parks a handle as idle again and wakes one waiter.
 */
#include "db/read_connection_pool.h"

#include <sqlite3.h>

#include <utility>

namespace tamberly::db {

ReadConnectionPool::ReadConnectionPool(std::string path, std::size_t max_connections)
    : path_(std::move(path)), max_connections_(max_connections > 0 ? max_connections : 1) {}

ReadConnectionPool::~ReadConnectionPool() = default;

std::expected<sqlite3*, std::string> ReadConnectionPool::acquire() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty() || open_count_ < max_connections_; });
    if (!idle_.empty()) {
      sqlite3* handle = idle_.back().release();
      idle_.pop_back();
      return handle;
    }
    ++open_count_;  // this caller's connection, reserved while it is opened outside the lock
  }
  auto opened = open_sqlite(path_, OpenPurpose::ReadOnly);
  if (!opened) {
    {
      std::lock_guard lock(mutex_);
      --open_count_;
    }
    // The failed open gives back its reserved slot, so one waiter may try to open in its place.
    returned_.notify_one();
    return std::unexpected(std::move(opened.error()));
  }
  return opened->release();
}

void ReadConnectionPool::release(sqlite3* handle) {
  if (handle == nullptr) return;
  if (sqlite3_get_autocommit(handle) == 0) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    idle_.emplace_back(handle);
  }
  returned_.notify_one();
}

std::size_t ReadConnectionPool::open_count() const {
  std::lock_guard lock(mutex_);
  return open_count_;
}

}  // namespace tamberly::db
