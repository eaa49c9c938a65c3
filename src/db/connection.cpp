/*
 * Wraps a raw SQLite handle with helpers that return SQLite failures as DbError values instead of
 * throwing them. prepare is the gate for every single-statement call: it compiles the first
 * statement and rejects text that holds a second, so execute and the query templates run exactly
 * what they were given. execute_batch runs whole scripts through sqlite3_exec instead.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <string>

namespace tamberly::db {
namespace {

// True when `rest` holds nothing but whitespace and SQL comments.
bool only_whitespace_and_comments(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    // Semicolons are skipped like whitespace, so "SELECT 1;" or a trailing ";;" still passes as
    // one statement.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (rest.substr(i, 2) == "--") {
      const auto end = rest.find('\n', i);
      i = end == std::string_view::npos ? rest.size() : end + 1;
    } else if (rest.substr(i, 2) == "/*") {
      const auto end = rest.find("*/", i + 2);
      // A comment with no end marker, like a line comment with no newline, runs to the end of the
      // text.
      i = end == std::string_view::npos ? rest.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

DbError Connection::last_error(int code) const {
  return DbError{code, sqlite3_errmsg(handle_)};
}

DbError Connection::no_rows_error() {
  return DbError{SQLITE_DONE, "Query returned no rows"};
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);  // sqlite3_exec wants a terminated string
  char* message = nullptr;
  const int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  // The extended code comes from the handle, and the message falls back to the generic text for
  // the primary code when sqlite3_exec supplied none.
  DbError error{sqlite3_extended_errcode(handle_), message != nullptr ? message : sqlite3_errstr(code)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int code = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (code != SQLITE_OK) return std::unexpected(last_error(code));
  // Wrapped before the checks below so that the Statement object, not a raw pointer, holds the
  // handle on every return.
  Statement statement(handle_, raw);
  // SQLITE_OK with a null statement means the text held only whitespace or comments.
  if (raw == nullptr) return std::unexpected(DbError{SQLITE_MISUSE, "SQL statement is empty"});
  // tail points just past the first statement inside sql, so the difference is the number of bytes
  // compiled.
  const auto consumed = static_cast<std::size_t>(tail - sql.data());
  if (!only_whitespace_and_comments(sql.substr(consumed))) {
    return std::unexpected(DbError{SQLITE_MISUSE, "Multiple statements provided"});
  }
  return statement;
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, SqlParams params) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->execute(params);
}

bool Connection::in_transaction() const {
  // SQLite leaves autocommit mode only while an explicit transaction is open.
  return sqlite3_get_autocommit(handle_) == 0;
}

}  // namespace tamberly::db
