#include "db/database.h"

#include "core/logging.h"
#include "db/migration.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace tamberly::db {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Owns a raw connection until it is handed to a Database.
struct ConnectionCloser {
  void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using OwnedConnection = std::unique_ptr<sqlite3, ConnectionCloser>;

std::expected<OwnedConnection, std::string> open_connection(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(fmt::format("nul byte found in provided data at position: {}", path.find('\0')));
  }
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  OwnedConnection connection(raw);  // also a failed open leaves a handle to close
  if (code != SQLITE_OK) {
    return std::unexpected(std::string(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return connection;
}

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

}  // namespace

DatabaseGuard::~DatabaseGuard() {
  if (database_ != nullptr) database_->lock_.unlock();
}

Connection& DatabaseGuard::connection() const {
  return database_->connection_;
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

  auto connection = open_connection(path.string());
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
  return std::unique_ptr<Database>(new Database(connection->release()));
}

Database::~Database() {
  sqlite3_close_v2(connection_.handle());
}

DatabaseGuard Database::lock() {
  lock_.lock();
  return DatabaseGuard(this);
}

}  // namespace tamberly::db
