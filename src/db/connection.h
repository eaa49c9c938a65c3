// The SQLite connection as its users see it while they hold the Database lock: statement helpers
// so repositories never touch sqlite3_prepare/bind/step themselves.
//
//   auto guard = database.lock();
//   auto changed = guard->execute("DELETE FROM history WHERE id = ?1", {id});
//   auto entries = guard->query("SELECT id, output_text FROM history ORDER BY created_at DESC LIMIT ?1",
//                               {limit}, [](const db::Row& row) {
//                                 return Entry{row.get<std::string>(0), row.get<std::string>(1)};
//                               });
//
// Errors come back as DbError with SQLite's own message; the connection stays usable after one.
// Not thread-safe by itself: the Database lock is what keeps its users apart.
#pragma once

#include "db/db_error.h"
#include "db/statement.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace tamberly::db {

class Connection {
 public:
  explicit Connection(sqlite3* handle) : handle_(handle) {}

  // Runs one or more statements separated by semicolons, without parameters (DDL, PRAGMA, BEGIN...).
  DbResult<void> execute_batch(std::string_view sql);

  // Prepares exactly one statement (trailing whitespace and comments are allowed, a second statement
  // is not).
  DbResult<Statement> prepare(std::string_view sql);

  // Runs one statement with parameters ?1..?n and returns the number of rows it changed.
  DbResult<std::int64_t> execute(std::string_view sql, SqlParams params = {});

  // Runs one query and maps every row with `map_row(const Row&) -> T`.
  template <typename MapRow>
  auto query(std::string_view sql, SqlParams params, MapRow&& map_row)
      -> DbResult<std::vector<std::invoke_result_t<MapRow&, const Row&>>> {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->query(params, std::forward<MapRow>(map_row));
  }

  // The first row mapped, or nothing when the query has no row.
  template <typename MapRow>
  auto query_optional(std::string_view sql, SqlParams params, MapRow&& map_row)
      -> DbResult<std::optional<std::invoke_result_t<MapRow&, const Row&>>> {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->query_optional(params, std::forward<MapRow>(map_row));
  }

  // The first row mapped; a query without rows is an error ("Query returned no rows").
  template <typename MapRow>
  auto query_one(std::string_view sql, SqlParams params, MapRow&& map_row)
      -> DbResult<std::invoke_result_t<MapRow&, const Row&>> {
    auto row = query_optional(sql, params, std::forward<MapRow>(map_row));
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(no_rows_error());
    return std::move(**row);
  }

  // True between BEGIN and COMMIT/ROLLBACK.
  bool in_transaction() const;

  // The raw handle, for the rare call the helpers above do not cover.
  sqlite3* handle() const { return handle_; }

 private:
  DbError last_error(int code) const;
  static DbError no_rows_error();

  sqlite3* handle_ = nullptr;
};

}  // namespace tamberly::db
