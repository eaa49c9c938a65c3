// The read connections of a database file in WAL mode. Under WAL a reader works on the last
// committed state while the writer goes on, so readers need neither the write lock nor each other.
//
// Connections are opened when first needed (none while nobody reads), kept open for reuse, the
// most recently returned first, and closed with the pool. At most `max_connections` are open; a
// reader beyond that waits for one to come back.
//
// Thread-safety: acquire() and release() may be called from any thread; a connection, once
// acquired, belongs to its caller alone until released.
#pragma once

#include "db/sqlite_open.h"

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace tamberly::db {

class ReadConnectionPool {
 public:
  ReadConnectionPool(std::string path, std::size_t max_connections);
  ~ReadConnectionPool();
  ReadConnectionPool(const ReadConnectionPool&) = delete;
  ReadConnectionPool& operator=(const ReadConnectionPool&) = delete;

  // A read connection for the caller alone, or SQLite's message when a new one could not be opened.
  std::expected<sqlite3*, std::string> acquire();

  // Gives back a connection from acquire(). A read transaction left open on it is ended first, so
  // the next reader sees the latest commit.
  void release(sqlite3* handle);

  // Connections open now (idle or in use).
  std::size_t open_count() const;

 private:
  const std::string path_;
  const std::size_t max_connections_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<OwnedSqlite> idle_;
  std::size_t open_count_ = 0;
};

}  // namespace tamberly::db
