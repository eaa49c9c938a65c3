// Prepared statements with typed parameters and typed column access.
//
//   auto statement = connection.prepare("INSERT INTO rules (id, content) VALUES (?1, ?2)");
//   if (!statement) return std::unexpected(statement.error());
//   for (const auto& rule : rules) {
//     if (auto done = statement->execute({rule.id, rule.content}); !done) return std::unexpected(done.error());
//   }
//
// Not thread-safe: a statement belongs to the connection it was prepared on and is used only while
// its user holds the Database lock.
#pragma once

#include "db/db_error.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tamberly::db {

// One bound parameter: NULL, an integer, a real or a text. Texts are viewed, not copied, so a
// parameter must not outlive the value it was made from (a braced list in a call is fine).
class SqlParam {
 public:
  enum class Kind { Null, Integer, Real, Text };

  SqlParam(std::nullptr_t) {}
  SqlParam(bool value) : kind_(Kind::Integer), integer_(value ? 1 : 0) {}
  // Every integer type that fits a signed 64-bit integer without changing its value.
  template <std::integral T>
  requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t))) SqlParam(T value)
      : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(value)) {}
  SqlParam(double value) : kind_(Kind::Real), real_(value) {}
  SqlParam(const char* value) : kind_(Kind::Text), text_(value) {}
  SqlParam(std::string_view value) : kind_(Kind::Text), text_(value) {}
  SqlParam(const std::string& value) : kind_(Kind::Text), text_(value) {}
  // An empty optional binds NULL.
  template <typename T>
  SqlParam(const std::optional<T>& value) : SqlParam(value ? SqlParam(*value) : SqlParam(nullptr)) {}

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return integer_; }
  double real() const { return real_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

// Parameters ?1, ?2, ... in order.
using SqlParams = std::initializer_list<SqlParam>;

// The current row of a statement (valid until the statement steps again).
//
// Typed access is strict, as the columns' declared types promise: a text is read only from a TEXT
// value, an integer only from an INTEGER; a NULL is read only into a std::optional. `get` throws
// DbException on a mismatch, which the query helpers turn into a DbError; `try_get` returns it.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  int column_count() const;
  std::string column_name(int index) const;
  bool is_null(int index) const;

  // T: std::string, std::int64_t, int, std::uint32_t, std::uint64_t, bool, double, or std::optional of
  // one of them. An integer that does not fit T (a negative count, an order beyond 32 bits) is an error.
  template <typename T>
  DbResult<T> try_get(int index) const;

  template <typename T>
  T get(int index) const {
    auto value = try_get<T>(index);
    if (!value) throw DbException(std::move(value.error()));
    return std::move(*value);
  }

 private:
  template <typename>
  struct IsOptional : std::false_type {};
  template <typename U>
  struct IsOptional<std::optional<U>> : std::true_type {};

  DbResult<std::string> text_at(int index) const;
  DbResult<std::int64_t> integer_at(int index) const;
  DbResult<double> real_at(int index) const;
  DbError no_such_column(int index) const;
  DbError mismatch(int index, int type) const;
  DbError out_of_range(int index, std::int64_t value) const;

  sqlite3_stmt* statement_ = nullptr;
};

class Statement {
 public:
  Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
  ~Statement();
  Statement(Statement&& other) noexcept
      : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds one parameter; `index` counts from 1 as in "?1".
  DbResult<void> bind(int index, const SqlParam& value);
  // Clears earlier bindings and binds ?1..?n.
  DbResult<void> bind_all(SqlParams params);

  // Advances: true when a row is ready (see row()), false when the statement has finished.
  DbResult<bool> step();
  Row row() const { return Row(statement_); }
  // Rewinds the statement and clears its bindings, so it can run again.
  DbResult<void> reset();

  // Rewinds, binds `params`, runs to the end (rows are skipped) and returns the number of rows the
  // statement changed.
  DbResult<std::int64_t> execute(SqlParams params = {});

  // Rewinds, binds `params` and maps every row with `map_row(const Row&) -> T`.
  template <typename MapRow>
  auto query(SqlParams params, MapRow&& map_row) -> DbResult<std::vector<std::invoke_result_t<MapRow&, const Row&>>>;

  // As query, but stops after the first row: nothing when there is none.
  template <typename MapRow>
  auto query_optional(SqlParams params, MapRow&& map_row)
      -> DbResult<std::optional<std::invoke_result_t<MapRow&, const Row&>>>;

  sqlite3_stmt* handle() const { return statement_; }

 private:
  DbError last_error(int code) const;
  DbResult<void> rewind_and_bind(SqlParams params);
  // Rewinds without clearing the bindings; the result code of the last step is of no interest here.
  void rewind();

  sqlite3* connection_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// ---- templates ---------------------------------------------------------------------------------

template <typename T>
DbResult<T> Row::try_get(int index) const {
  if constexpr (IsOptional<T>::value) {
    if (is_null(index)) return T{};
    auto inner = try_get<typename T::value_type>(index);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (std::same_as<T, std::string>) {
    return text_at(index);
  } else if constexpr (std::same_as<T, bool>) {
    auto value = integer_at(index);
    if (!value) return std::unexpected(std::move(value.error()));
    return *value != 0;
  } else if constexpr (std::same_as<T, std::int64_t>) {
    return integer_at(index);
  } else if constexpr (std::same_as<T, int> || std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>) {
    auto value = integer_at(index);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!std::in_range<T>(*value)) return std::unexpected(out_of_range(index, *value));
    return static_cast<T>(*value);
  } else if constexpr (std::same_as<T, double>) {
    return real_at(index);
  } else {
    static_assert(sizeof(T) == 0, "Row::get: unsupported column type");
  }
}

template <typename MapRow>
auto Statement::query(SqlParams params, MapRow&& map_row)
    -> DbResult<std::vector<std::invoke_result_t<MapRow&, const Row&>>> {
  using Value = std::invoke_result_t<MapRow&, const Row&>;
  if (auto bound = rewind_and_bind(params); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<Value> rows;
  for (;;) {
    auto has_row = step();
    if (!has_row) return std::unexpected(std::move(has_row.error()));
    if (!*has_row) return rows;
    try {
      rows.push_back(map_row(row()));
    } catch (const DbException& error) {
      rewind();
      return std::unexpected(error.error());
    }
  }
}

template <typename MapRow>
auto Statement::query_optional(SqlParams params, MapRow&& map_row)
    -> DbResult<std::optional<std::invoke_result_t<MapRow&, const Row&>>> {
  using Value = std::invoke_result_t<MapRow&, const Row&>;
  if (auto bound = rewind_and_bind(params); !bound) return std::unexpected(std::move(bound.error()));
  auto has_row = step();
  if (!has_row) return std::unexpected(std::move(has_row.error()));
  if (!*has_row) return std::optional<Value>();
  DbResult<std::optional<Value>> result;
  try {
    result = std::optional<Value>(map_row(row()));
  } catch (const DbException& error) {
    result = std::unexpected(error.error());
  }
  // Left mid-way, the statement would keep its read snapshot open until its next use.
  rewind();
  return result;
}

}  // namespace tamberly::db
