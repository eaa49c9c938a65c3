// The program's one SQLite connection ("Tamberly.db") behind a first-come-first-served lock.
//
// Every user of the database takes the lock for exactly the statements it runs and releases it by
// dropping the guard:
//
//   auto guard = database.lock();            // waits for its turn
//   auto rows = guard->query(...);           // guard-> is the Connection
//   // the guard's destructor releases the lock, also when the holder throws
//
// Waiters are served in the order they arrived. The lock is not re-entrant: a holder must not ask
// for it again. There is no other state here (no row cache, no pool); the connection is opened
// without SQLite's own mutex, so this lock is the only thing keeping its users apart.
//
// Thread-safety: lock() and queue_length() may be called from any thread. lock() blocks the calling
// thread; callers on the task pool block one worker for as long as the wait lasts, so hold the
// guard only around the statements that need it.
#pragma once

#include "db/connection.h"
#include "db/fifo_lock.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace tamberly::db {

class Migration;
class Database;

// Exclusive use of the connection while it lives. Movable, not copyable.
class [[nodiscard]] DatabaseGuard {
 public:
  DatabaseGuard(DatabaseGuard&& other) noexcept : database_(std::exchange(other.database_, nullptr)) {}
  DatabaseGuard& operator=(DatabaseGuard&&) = delete;
  DatabaseGuard(const DatabaseGuard&) = delete;
  DatabaseGuard& operator=(const DatabaseGuard&) = delete;
  ~DatabaseGuard();

  Connection& connection() const;
  Connection* operator->() const { return &connection(); }
  Connection& operator*() const { return connection(); }

 private:
  friend class Database;
  explicit DatabaseGuard(Database* database) : database_(database) {}

  Database* database_ = nullptr;
};

class Database {
 public:
  // Opens (creating when missing) the database file, switches it to write-ahead logging with foreign
  // keys on, and brings its schema up to date with the program's migrations. The parent folder is
  // created too. Fails with a text that says which step failed, e.g.
  // "WALモードの設定に失敗: file is not a database"; the file is then left as it was.
  static std::expected<std::unique_ptr<Database>, std::string> open(const std::filesystem::path& path);

  // The same with a given migration list (tests build old schema versions and failing migrations).
  static std::expected<std::unique_ptr<Database>, std::string> open(const std::filesystem::path& path,
                                                                    std::span<const Migration* const> migrations);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Waits for the lock (in arrival order) and returns the guard that gives the connection.
  DatabaseGuard lock();

  // Callers holding or waiting for the lock.
  std::size_t queue_length() const { return lock_.queue_length(); }

 private:
  friend class DatabaseGuard;
  explicit Database(sqlite3* handle) : connection_(handle) {}

  Connection connection_;
  FifoLock lock_;
};

}  // namespace tamberly::db
