#include "db/database.h"

#include "core/logging.h"
#include "db/migration.h"
#include "db/read_connection_pool.h"
#include "db/sqlite_open.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace tamberly::db {
namespace {

// Read connections beside the writer: enough for the readers that run at once (the task pool's
// workers, the dictation, the event loop) without holding idle page caches for more.
constexpr std::size_t kMaxReadConnections = 4;

// Switches a file to WAL. The switch needs the file to itself for a moment, and SQLite answers a
// collision with another process's switch or first migration with SQLITE_BUSY without always
// waiting on the busy handler: retry within the busy time-out, so concurrent first opens of one new
// file all succeed.
DbResult<void> switch_to_wal(Connection& connection) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto done = connection.execute_batch("PRAGMA journal_mode = WAL;");
    if (done || (done.error().code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return done;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// True when the file is in WAL mode, where other connections can read beside the writer. A
// database in memory stays in its own journal mode and is seen by no other connection.
bool readable_beside_writer(Connection& connection) {
  auto mode = connection.query_one("PRAGMA journal_mode", {}, [](const Row& row) { return row.get<std::string>(0); });
  return mode && *mode == "wal";
}

}  // namespace

DatabaseGuard::~DatabaseGuard() {
  if (database_ != nullptr) database_->lock_.unlock();
}

Connection& DatabaseGuard::connection() const {
  return database_->connection_;
}

DatabaseReadGuard::~DatabaseReadGuard() {
  if (pool_ != nullptr) pool_->release(pooled_.handle());
}

Connection& DatabaseReadGuard::connection() {
  return pool_ != nullptr ? pooled_ : shared_->connection();
}

std::expected<std::unique_ptr<Database>, std::string> Database::open(const std::filesystem::path& path) {
  return open(path, all_migrations());
}

std::expected<std::unique_ptr<Database>, std::string> Database::open(const std::filesystem::path& path,
                                                                     std::span<const Migration* const> migrations) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(fmt::format("データベースディレクトリの作成に失敗: {}", error.message()));
  }

  auto connection = open_sqlite(path.string(), OpenPurpose::ReadWrite);
  if (!connection) return std::unexpected(fmt::format("データベースのオープンに失敗: {}", connection.error()));
  Connection setup(connection->get());

  if (auto done = switch_to_wal(setup); !done) {
    return std::unexpected(fmt::format("WALモードの設定に失敗: {}", done.error().message));
  }
  if (auto done = setup.execute_batch("PRAGMA foreign_keys = ON;"); !done) {
    return std::unexpected(fmt::format("外部キー制約の設定に失敗: {}", done.error().message));
  }
  core::logger("tamberly::db")->info("データベースを初期化しました: {}", path.string());

  if (auto migrated = run_migrations(setup, migrations); !migrated) {
    return std::unexpected(fmt::format("マイグレーション実行に失敗: {}", migrated.error()));
  }
  std::unique_ptr<ReadConnectionPool> readers;
  if (readable_beside_writer(setup)) {
    // The file's full name as SQLite resolved it: a relative path would follow a later change of the
    // working folder.
    readers = std::make_unique<ReadConnectionPool>(sqlite3_db_filename(connection->get(), "main"), kMaxReadConnections);
  }
  return std::unique_ptr<Database>(new Database(connection->release(), std::move(readers)));
}

Database::Database(sqlite3* handle, std::unique_ptr<ReadConnectionPool> readers)
    : connection_(handle), readers_(std::move(readers)) {}

Database::~Database() {
  readers_.reset();
  sqlite3_close_v2(connection_.handle());
}

DatabaseGuard Database::lock() {
  lock_.lock();
  return DatabaseGuard(this);
}

DatabaseReadGuard Database::read() {
  if (readers_) {
    auto handle = readers_->acquire();
    if (handle) return DatabaseReadGuard(readers_.get(), *handle);
    core::logger("tamberly::db")
        ->warn("読み取り用の接続を開けないため、書き込み用の接続で読みます: {}", handle.error());
  }
  return DatabaseReadGuard(lock());
}

std::size_t Database::read_connection_count() const {
  return readers_ ? readers_->open_count() : 0;
}

}  // namespace tamberly::db
