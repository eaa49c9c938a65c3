// search_history_page: the rows whose texts contain the query, newest first, with their count.
//
// Both indexes of the search (see migration v006) hold exactly the rows LIKE finds, so the count
// is the number of index entries and no row is read for it. The page is chosen by how the table is
// ordered and how many rows match:
// - rowids in created_at order (history_order at zero, as it stays while the clock does not go
//   back): the index lists the matches newest first itself; the page is its entries from `offset`
//   on, and only the page's rows are read;
// - otherwise few matches are sorted by created_at, and many are found by walking the created_at
//   index newest first and stopping after the page.
#include "core/utf8.h"
#include "db/history_repo.h"
#include "db/read_snapshot.h"
#include "db/saturate.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tamberly::db {
namespace {

// Queries of at least this many characters have trigrams; shorter ones are looked up whole.
constexpr std::size_t kTrigramQueryMinChars = 3;

// Reading a matching row to sort it costs about this many steps of the created_at index walk.
constexpr double kSortCostInIndexSteps = 24.0;

constexpr std::string_view kColumns =
    "id, original_text, translated_text, output_text, transcription_language, output_language, transcription_mode, "
    "transcription_model, duration_ms, created_at";

// The statements of one index. ?1 is the query, ?2 the limit and ?3 the offset. The query becomes
// one quoted FTS5 phrase (its own quotes doubled), so no character in it has a meaning of its own,
// with ASCII letters in lower case as the index holds them.
struct IndexStatements {
  std::string count;
  std::string page_in_rowid_order;
  std::string page_by_sorting;
  std::string page_by_walking;
};

IndexStatements statements_for(std::string_view table, std::string_view match) {
  const std::string matches = fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH {1}", table, match);
  const auto page_of = [](const std::string& page_rowids) {
    return fmt::format("SELECT {} FROM history WHERE rowid IN ({}) ORDER BY created_at DESC, rowid DESC", kColumns,
                       page_rowids);
  };
  return IndexStatements{
      .count = fmt::format("SELECT count(*) FROM {0} WHERE {0} MATCH {1}", table, match),
      .page_in_rowid_order = page_of(matches + " ORDER BY rowid DESC LIMIT ?2 OFFSET ?3"),
      .page_by_sorting = page_of(fmt::format(
          "SELECT rowid FROM history WHERE rowid IN ({}) ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3",
          matches)),
      .page_by_walking = page_of(
          fmt::format("SELECT rowid FROM history INDEXED BY idx_history_created_at_ascending WHERE +rowid IN ({}) "
                      "ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3",
                      matches)),
  };
}

const IndexStatements& trigram_statements() {
  static const IndexStatements statements =
      statements_for("history_text_index", R"('"' || replace(lower(?1), '"', '""') || '"')");
  return statements;
}

const IndexStatements& short_statements() {
  static const IndexStatements statements = statements_for("history_short_index", R"('"' || hex(lower(?1)) || '"')");
  return statements;
}

// What the choice of the page's statement depends on. Read first, so a missing table fails the
// search before anything else.
struct TableShape {
  bool rowids_follow_created_at = false;  // every row's created_at at least that of the row before it
  double rows_at_most = 0;                // max(rowid): at least the number of rows
};

DbResult<TableShape> read_table_shape(Connection& connection) {
  return connection.query_one(
      "SELECT (SELECT out_of_order_pairs FROM history_order) = 0, (SELECT coalesce(max(rowid), 0) FROM history)", {},
      [](const Row& row) {
        return TableShape{.rowids_follow_created_at = row.get<std::optional<bool>>(0).value_or(false),
                          .rows_at_most = static_cast<double>(row.get<std::int64_t>(1))};
      });
}

// Sorting reads every match; walking reads the created_at index until the page is full, which with
// matches spread evenly takes (offset + limit) x rows / matches steps.
const std::string& page_statement(const IndexStatements& statements, const TableShape& shape, std::uint64_t total,
                                  std::uint64_t offset, std::uint64_t limit) {
  if (shape.rowids_follow_created_at) return statements.page_in_rowid_order;
  const double matches = static_cast<double>(total);
  const double rows = std::max(shape.rows_at_most, matches);
  const double wanted = static_cast<double>(offset) + static_cast<double>(limit);
  const double walk_steps = std::min(rows, wanted * rows / matches);
  return matches * kSortCostInIndexSteps < walk_steps ? statements.page_by_sorting : statements.page_by_walking;
}

}  // namespace

DbResult<models::HistoryPage> search_history_page(Connection& connection, std::string_view query, std::uint64_t offset,
                                                  std::uint64_t limit) {
  // An empty query matches every row.
  if (query.empty()) return load_history_page(connection, offset, limit);

  const IndexStatements& statements =
      core::char_count(query) >= kTrigramQueryMinChars ? trigram_statements() : short_statements();
  auto snapshot = ReadSnapshot::begin(connection);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));

  auto shape = read_table_shape(connection);
  if (!shape) return std::unexpected(std::move(shape.error()));
  auto counted =
      connection.query_one(statements.count, {query}, [](const Row& row) { return row.get<std::uint64_t>(0); });
  if (!counted) return std::unexpected(std::move(counted.error()));
  models::HistoryPage page{.entries = {}, .total_count = *counted};
  if (limit == 0 || offset >= page.total_count) return page;

  const std::string& sql = page_statement(statements, *shape, page.total_count, offset, limit);
  auto entries = connection.query(sql, {query, saturate_to_int64(limit), saturate_to_int64(offset)}, read_history_row);
  if (!entries) return std::unexpected(std::move(entries.error()));
  page.entries = std::move(*entries);
  return page;
}

}  // namespace tamberly::db
