#include "db/sqlite_open.h"

#include "db/spaced_phrase.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace tamberly::db {

void SqliteCloser::operator()(sqlite3* handle) const {
  sqlite3_close_v2(handle);
}

std::expected<OwnedSqlite, std::string> open_sqlite(const std::string& path, OpenPurpose purpose) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(fmt::format("nul byte found in provided data at position: {}", path.find('\0')));
  }
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (purpose == OpenPurpose::ReadWrite) flags |= SQLITE_OPEN_CREATE;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  OwnedSqlite connection(raw);  // also a failed open leaves a handle to close
  if (code != SQLITE_OK) {
    return std::unexpected(std::string(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (auto registered = register_spaced_phrase_function(raw); !registered) {
    return std::unexpected(std::move(registered.error()));
  }
  if (purpose == OpenPurpose::ReadOnly) {
    // The writing connection sets foreign keys on only after the switch to WAL; a reader joins a
    // file that is already in WAL mode.
    char* message = nullptr;
    if (sqlite3_exec(raw, "PRAGMA foreign_keys = ON; PRAGMA query_only = ON;", nullptr, nullptr, &message) !=
        SQLITE_OK) {
      std::string text = message != nullptr ? message : sqlite3_errmsg(raw);
      sqlite3_free(message);
      return std::unexpected(std::move(text));
    }
  }
  return connection;
}

}  // namespace tamberly::db
