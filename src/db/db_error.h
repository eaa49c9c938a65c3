// The error of a database operation: SQLite's (extended) result code and the library's own message,
// which is also the text shown to the user where a database failure is reported as text.
#pragma once

#include <expected>
#include <stdexcept>
#include <string>

namespace tamberly::db {

struct DbError {
  int code = 0;         // SQLite extended result code (SQLITE_ERROR when the failure is ours, not SQLite's)
  std::string message;  // e.g. "no such table: settings"

  friend bool operator==(const DbError&, const DbError&) = default;
};

template <typename T>
using DbResult = std::expected<T, DbError>;

// Thrown only by Row::get (a column holds another type than the caller asked for); the query helpers
// catch it and hand it back as a DbError, so it never crosses their boundary.
class DbException : public std::runtime_error {
 public:
  explicit DbException(DbError error) : std::runtime_error(error.message), error_(std::move(error)) {}
  const DbError& error() const { return error_; }

 private:
  DbError error_;
};

}  // namespace tamberly::db
