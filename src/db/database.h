// The program's database ("Tamberly.db"): one writing connection behind a first-come-first-served
// lock, and read connections beside it.
//
// Every writer takes the lock for exactly the statements it runs and releases it by dropping the
// guard:
//
//   auto guard = database.lock();            // waits for its turn
//   auto changed = guard->execute(...);      // guard-> is the Connection
//   // the guard's destructor releases the lock, also when the holder throws
//
// Waiters are served in the order they arrived. The lock is not re-entrant: a holder must not ask
// for it again. The writing connection is opened without SQLite's own mutex, so this lock is the
// only thing keeping its users apart.
//
// Code that only reads takes a read guard instead, in the same way:
//
//   auto reader = database.read();           // waits for nobody (see below)
//   auto rows = reader->query(...);
//
// On a file in WAL mode a read guard holds a connection of its own from a small pool, so a reader
// waits neither for a writer nor for another reader (a long search does not delay a dictation or a
// command), and sees every change committed before its statement (or ReadSnapshot) began. A write
// through it fails ("attempt to write a readonly database"). Where a second connection would not see
// the same data (":memory:"), and should a read connection fail to open, a read guard is the writing
// connection under the lock. So a holder of either guard must not ask for the lock.
//
// Thread-safety: lock(), read() and queue_length() may be called from any thread. Both block the
// calling thread while they wait; callers on the task pool block one worker for as long as the wait
// lasts, so hold a guard only around the statements that need it.
#pragma once

#include "db/connection.h"
#include "db/fifo_lock.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tamberly::db {

class Migration;
class Database;
class ReadConnectionPool;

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

// A connection for reading while it lives: a pooled read connection, or the writing connection
// under the lock. Movable, not copyable.
class [[nodiscard]] DatabaseReadGuard {
 public:
  DatabaseReadGuard(DatabaseReadGuard&& other) noexcept
      : pool_(std::exchange(other.pool_, nullptr)),
        pooled_(std::exchange(other.pooled_, Connection(nullptr))),
        shared_(std::move(other.shared_)) {
    other.shared_.reset();
  }
  DatabaseReadGuard& operator=(DatabaseReadGuard&&) = delete;
  DatabaseReadGuard(const DatabaseReadGuard&) = delete;
  DatabaseReadGuard& operator=(const DatabaseReadGuard&) = delete;
  ~DatabaseReadGuard();

  Connection& connection();
  Connection* operator->() { return &connection(); }
  Connection& operator*() { return connection(); }

 private:
  friend class Database;
  DatabaseReadGuard(ReadConnectionPool* pool, sqlite3* handle) : pool_(pool), pooled_(handle) {}
  explicit DatabaseReadGuard(DatabaseGuard shared) : shared_(std::move(shared)) {}

  ReadConnectionPool* pool_ = nullptr;
  Connection pooled_{nullptr};
  std::optional<DatabaseGuard> shared_;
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

  // Waits for the lock (in arrival order) and returns the guard that gives the writing connection.
  DatabaseGuard lock();

  // A connection for reading (see above); waits only when every read connection is in use.
  DatabaseReadGuard read();

  // Read connections open now; 0 where reads share the writing connection.
  std::size_t read_connection_count() const;

  // Callers holding or waiting for the lock.
  std::size_t queue_length() const { return lock_.queue_length(); }

 private:
  friend class DatabaseGuard;
  Database(sqlite3* handle, std::unique_ptr<ReadConnectionPool> readers);

  Connection connection_;
  FifoLock lock_;
  std::unique_ptr<ReadConnectionPool> readers_;  // null where reads share the writing connection
};

}  // namespace tamberly::db
