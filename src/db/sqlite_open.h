// Opening raw SQLite connections to the program's database file, for Database and its readers.
#pragma once

#include <expected>
#include <memory>
#include <string>

struct sqlite3;

namespace tamberly::db {

// How long a statement waits for a lock another connection holds before it fails with "database is
// locked".
inline constexpr int kBusyTimeoutMs = 5000;

struct SqliteCloser {
  void operator()(sqlite3* handle) const;
};
using OwnedSqlite = std::unique_ptr<sqlite3, SqliteCloser>;

enum class OpenPurpose {
  ReadWrite,  // the one writing connection; creates the file when it is missing
  ReadOnly,   // a reader beside it: an existing file, and any write is refused (PRAGMA query_only)
};

// Opens `path` (a file name or an SQLite URI) without SQLite's own mutex (each connection is used
// by one thread at a time), with extended result codes, the busy time-out and the search's own
// function (db/spaced_phrase.h); a reader also with foreign keys on (the writer sets them once the
// file is in WAL mode) and query_only.
// The error is SQLite's message, e.g. "unable to open database file".
std::expected<OwnedSqlite, std::string> open_sqlite(const std::string& path, OpenPurpose purpose);

}  // namespace tamberly::db
