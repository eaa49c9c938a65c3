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

DbResult<std::int64_t> read_integer(Connection& connection, std::string_view sql, SqlParams params) {
  return connection.query_one(sql, params, [](const Row& row) { return row.get<std::int64_t>(0); });
}

// True while every row's created_at is at least that of the row before it in rowid order.
DbResult<bool> rowids_follow_created_at(Connection& connection) {
  auto pairs = connection.query_optional("SELECT out_of_order_pairs FROM history_order", {},
                                         [](const Row& row) { return row.get<std::int64_t>(0); });
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  return *pairs == std::optional<std::int64_t>(0);
}

// Sorting reads every match; walking reads the created_at index until the page is full, which with
// matches spread evenly takes (offset + limit) x rows / matches steps. max(rowid) stands in for the
// number of rows (at least as large; only the choice depends on it).
DbResult<const std::string*> page_statement_for_unordered_rowids(Connection& connection,
                                                                 const IndexStatements& statements, std::uint64_t total,
                                                                 std::uint64_t offset, std::uint64_t limit) {
  auto rows = read_integer(connection, "SELECT coalesce(max(rowid), 0) FROM history", {});
  if (!rows) return std::unexpected(std::move(rows.error()));
  const double row_count = std::max(static_cast<double>(*rows), static_cast<double>(total));
  const double wanted = static_cast<double>(offset) + static_cast<double>(limit);
  const double walk_steps = std::min(row_count, wanted * row_count / static_cast<double>(total));
  const bool sort = static_cast<double>(total) * kSortCostInIndexSteps < walk_steps;
  return sort ? &statements.page_by_sorting : &statements.page_by_walking;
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

  auto counted = read_integer(connection, statements.count, {query});
  if (!counted) return std::unexpected(std::move(counted.error()));
  const auto total = static_cast<std::uint64_t>(*counted);
  models::HistoryPage page{.entries = {}, .total_count = total};
  if (limit == 0 || offset >= total) return page;

  auto in_rowid_order = rowids_follow_created_at(connection);
  if (!in_rowid_order) return std::unexpected(std::move(in_rowid_order.error()));
  const std::string* sql = &statements.page_in_rowid_order;
  if (!*in_rowid_order) {
    auto chosen = page_statement_for_unordered_rowids(connection, statements, total, offset, limit);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    sql = *chosen;
  }
  auto entries = connection.query(*sql, {query, saturate_to_int64(limit), saturate_to_int64(offset)}, read_history_row);
  if (!entries) return std::unexpected(std::move(entries.error()));
  page.entries = std::move(*entries);
  return page;
}

}  // namespace tamberly::db
