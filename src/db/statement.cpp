/*
 * Wraps sqlite3_stmt for typed reads and repeated runs. Row checks the column index and the stored
 * type before reading, and reports a failure as a DbError with SQLITE_RANGE or SQLITE_MISMATCH.
 * Statement binds SqlParam values, steps and rewinds, and turns each failing SQLite code into a
 * DbError carrying the connection's message. execute and the query templates rewind and bind
 * first, so one prepared statement can run again and again.
 */
#include "db/statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace tamberly::db {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    // NULL and any code not listed above are both named "Null".
    default: return "Null";
  }
}

}  // namespace

// ---- Row ---------------------------------------------------------------------------------------

int Row::column_count() const {
  return sqlite3_column_count(statement_);
}

std::string Row::column_name(int index) const {
  const char* name = sqlite3_column_name(statement_, index);
  // An empty string stands in when SQLite gives no name, so mismatch can always format one.
  return name != nullptr ? name : "";
}

bool Row::is_null(int index) const {
  return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

DbResult<std::string> Row::text_at(int index) const {
  // The index is checked first, so a bad index is reported as such and not as a mismatch with a
  // NULL type.
  if (index < 0 || index >= column_count()) return std::unexpected(no_such_column(index));
  const int type = sqlite3_column_type(statement_, index);
  if (type != SQLITE_TEXT) return std::unexpected(mismatch(index, type));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  // The byte count keeps embedded NUL bytes, and a null text pointer is read as an empty string.
  return std::string(text != nullptr ? text : "", static_cast<std::size_t>(size));
}

DbResult<std::int64_t> Row::integer_at(int index) const {
  if (index < 0 || index >= column_count()) return std::unexpected(no_such_column(index));
  const int type = sqlite3_column_type(statement_, index);
  if (type != SQLITE_INTEGER) return std::unexpected(mismatch(index, type));
  return sqlite3_column_int64(statement_, index);
}

DbResult<double> Row::real_at(int index) const {
  if (index < 0 || index >= column_count()) return std::unexpected(no_such_column(index));
  const int type = sqlite3_column_type(statement_, index);
  // An INTEGER is read as a real too, so a stored 3 gives 3.0, while text is refused.
  if ((type != SQLITE_FLOAT && type != SQLITE_INTEGER)) return std::unexpected(mismatch(index, type));
  return sqlite3_column_double(statement_, index);
}

DbError Row::no_such_column(int index) const {
  return DbError{SQLITE_RANGE, fmt::format("Invalid column index: {}", index)};
}

DbError Row::mismatch(int index, int type) const {
  return DbError{SQLITE_MISMATCH, fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index,
                                              column_name(index))};
}

DbError Row::out_of_range(int index, std::int64_t value) const {
  return DbError{SQLITE_RANGE, fmt::format("Integer {} is out of range at index {}", value, index)};
}

// ---- Statement ---------------------------------------------------------------------------------

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held before is finalized first, so it is released; the source keeps its
    // connection but loses its statement.
    sqlite3_finalize(statement_);
    connection_ = other.connection_;
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

DbError Statement::last_error(int code) const {
  return DbError{code, sqlite3_errmsg(connection_)};
}

DbResult<void> Statement::bind(int index, const SqlParam& value) {
  int code = SQLITE_OK;
  switch (value.kind()) {
    case SqlParam::Kind::Null: code = sqlite3_bind_null(statement_, index); break;
    case SqlParam::Kind::Integer: code = sqlite3_bind_int64(statement_, index, value.integer()); break;
    case SqlParam::Kind::Real: code = sqlite3_bind_double(statement_, index, value.real()); break;
    case SqlParam::Kind::Text:
      // SQLITE_TRANSIENT: SQLite copies the text, so the parameter may die before the statement runs.
      code = sqlite3_bind_text64(statement_, index, value.text().data(), value.text().size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
      break;
  }
  if (code != SQLITE_OK) return std::unexpected(last_error(code));
  return {};
}

DbResult<void> Statement::bind_all(SqlParams params) {
  // Bindings are cleared before the count check, so a failed call leaves no earlier parameter
  // bound.
  sqlite3_clear_bindings(statement_);
  const int expected = sqlite3_bind_parameter_count(statement_);
  // Every placeholder must get a value: two parameters for a statement using ?1, ?2 and ?3 fail
  // with SQLITE_RANGE before anything is bound.
  if (static_cast<int>(params.size()) != expected) {
    return std::unexpected(
        DbError{SQLITE_RANGE,
                fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", params.size(), expected)});
  }
  int index = 1;
  for (const auto& param : params) {
    // The first failing bind ends the loop, and the parameters before it stay bound.
    if (auto bound = bind(index++, param); !bound) return bound;
  }
  return {};
}

DbResult<bool> Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(last_error(code));
}

DbResult<void> Statement::reset() {
  const int code = sqlite3_reset(statement_);
  // Bindings are cleared even when reset reports the previous run's error.
  sqlite3_clear_bindings(statement_);
  if (code != SQLITE_OK) return std::unexpected(last_error(code));
  return {};
}

void Statement::rewind() {
  sqlite3_reset(statement_);
}

DbResult<void> Statement::rewind_and_bind(SqlParams params) {
  // The result of reset repeats the error of the previous run, which its caller has already seen.
  sqlite3_reset(statement_);
  return bind_all(params);
}

DbResult<std::int64_t> Statement::execute(SqlParams params) {
  if (auto bound = rewind_and_bind(params); !bound) return std::unexpected(std::move(bound.error()));
  for (;;) {
    // Returned rows are stepped over until SQLITE_DONE, so a statement that yields rows still runs
    // to its end.
    auto has_row = step();
    if (!has_row) return std::unexpected(std::move(has_row.error()));
    if (!*has_row) break;
  }
  // This is the connection's count of rows changed by its latest completed INSERT, UPDATE or
  // DELETE.
  return sqlite3_changes64(connection_);
}

}  // namespace tamberly::db
