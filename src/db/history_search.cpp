// search_history_page: the rows whose texts contain the query, newest first, with their count.
//
// Both indexes of the search (see migration v006) hold exactly the rows LIKE finds, so the count
// is the number of index entries and no row is read for it. A text of eight or more characters is
// looked up by a few of its trigrams checked at their distances (db/spaced_phrase.h), one of three
// to seven as one phrase, one of one or two characters whole. Knowing the count, a page nearer the
// oldest match is read from that end (oldest first, then put newest first), so no page costs more
// than the middle one. The page's rows come from the first plan that fits:
// - rowids in created_at order (history_order at zero, as it stays while the clock does not go
//   back): the index lists the matches in listing order itself; the page is its entries from the
//   offset on, and only the page's rows are read;
// - otherwise, by the estimated cost: walking the created_at index and testing each row with LIKE
//   until the page is full (the first pages of a common term), sorting the matches by created_at
//   (few matches), or walking the index and testing each row against the matches taken from the
//   index at once (many matches, deep pages).
#include "core/utf8.h"
#include "db/history_repo.h"
#include "db/like_pattern.h"
#include "db/read_snapshot.h"
#include "db/saturate.h"
#include "db/spaced_phrase.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace tamberly::db {
namespace {

// Queries of at least this many characters have trigrams; shorter ones are looked up whole.
constexpr std::size_t kTrigramQueryMinChars = 3;

// Costs of the plans for rows out of created_at order, in steps of the created_at index walk (as
// measured at 100,000 rows): reading a row to test it with LIKE, and reading a match to sort it.
constexpr double kLikeTestCost = 10.0;
constexpr double kSortCost = 25.0;

constexpr std::string_view kColumns =
    "id, original_text, translated_text, output_text, transcription_language, output_language, transcription_mode, "
    "transcription_model, duration_ms, created_at";

enum class Direction { NewestFirst, OldestFirst };
enum class Plan { InRowidOrder, WalkTestingLike, SortMatches, WalkTestingMatches };
constexpr std::size_t kPlanCount = 4;

// A page statement: ?1 the MATCH argument (the LIKE pattern for WalkTestingLike), ?2 the limit, ?3
// the offset, counted from the end `Direction` starts at. It selects the page's rows newest first.
struct PageStatement {
  std::string sql;
  bool binds_like_pattern = false;
};

// The statements of one way of asking an index. The count takes ?1 (and ?2 where binds_length), the
// pages ?1, ?2, ?3 (and ?4 where binds_length).
struct IndexStatements {
  bool binds_length = false;  // the query's length in characters, for spaced_phrase
  std::string count;
  std::array<PageStatement, kPlanCount> newest_first;
  std::array<PageStatement, kPlanCount> oldest_first;

  const PageStatement& page(Plan plan, Direction direction) const {
    const auto& list = direction == Direction::NewestFirst ? newest_first : oldest_first;
    return list[static_cast<std::size_t>(plan)];
  }
};

std::array<PageStatement, kPlanCount> page_statements(std::string_view matches, Direction direction) {
  const std::string_view rowid_order = direction == Direction::NewestFirst ? "rowid DESC" : "rowid";
  const std::string_view listing_order =
      direction == Direction::NewestFirst ? "created_at DESC, rowid DESC" : "created_at, rowid";
  const auto rows_of = [](const std::string& page_rowids) {
    return fmt::format("SELECT {} FROM history WHERE rowid IN ({}) ORDER BY created_at DESC, rowid DESC", kColumns,
                       page_rowids);
  };
  const auto walk_where = [&](std::string_view test) {
    return rows_of(
        fmt::format("SELECT rowid FROM history INDEXED BY idx_history_created_at_ascending WHERE {} ORDER BY {} "
                    "LIMIT ?2 OFFSET ?3",
                    test, listing_order));
  };
  std::array<PageStatement, kPlanCount> statements;
  statements[static_cast<std::size_t>(Plan::InRowidOrder)] = {
      rows_of(fmt::format("{} ORDER BY {} LIMIT ?2 OFFSET ?3", matches, rowid_order))};
  statements[static_cast<std::size_t>(Plan::WalkTestingLike)] = {
      walk_where("original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 "
                 "ESCAPE '\\'"),
      true};
  statements[static_cast<std::size_t>(Plan::SortMatches)] = {rows_of(fmt::format(
      "SELECT rowid FROM history WHERE rowid IN ({}) ORDER BY {} LIMIT ?2 OFFSET ?3", matches, listing_order))};
  statements[static_cast<std::size_t>(Plan::WalkTestingMatches)] = {walk_where(fmt::format("+rowid IN ({})", matches))};
  return statements;
}

// `match` is the MATCH argument in terms of ?1; `length_params` the placeholders of the length in
// the count and in the pages, when the rows are also tested with spaced_phrase.
IndexStatements statements_for(std::string_view table, std::string_view match,
                               std::optional<std::pair<std::string_view, std::string_view>> length_params = {}) {
  const auto matching = [&](std::string_view what, std::optional<std::string_view> length_param) {
    std::string sql = fmt::format("SELECT {1} FROM {0} WHERE {0} MATCH {2}", table, what, match);
    if (length_param) sql += fmt::format(" AND spaced_phrase({}, {})", table, *length_param);
    return sql;
  };
  const auto count_length = length_params ? std::optional(length_params->first) : std::nullopt;
  const auto page_length = length_params ? std::optional(length_params->second) : std::nullopt;
  const std::string matches = matching("rowid", page_length);
  return IndexStatements{
      .binds_length = length_params.has_value(),
      .count = matching("count(*)", count_length),
      .newest_first = page_statements(matches, Direction::NewestFirst),
      .oldest_first = page_statements(matches, Direction::OldestFirst),
  };
}

// The query as one quoted FTS5 phrase (its own quotes doubled), so no character in it has a meaning
// of its own, with ASCII letters in lower case as the index holds them.
const IndexStatements& trigram_statements() {
  static const IndexStatements statements =
      statements_for("history_text_index", R"('"' || replace(lower(?1), '"', '""') || '"')");
  return statements;
}

// ?1 the expression from spaced_phrase_match.
const IndexStatements& spaced_trigram_statements() {
  static const IndexStatements statements =
      statements_for("history_text_index", "?1", std::pair<std::string_view, std::string_view>{"?2", "?4"});
  return statements;
}

// The query as the hex token of its characters, ASCII letters in lower case.
const IndexStatements& short_statements() {
  static const IndexStatements statements = statements_for("history_short_index", R"('"' || hex(lower(?1)) || '"')");
  return statements;
}

// A query holding a NUL character: LIKE reads its pattern only up to the NUL, which no index can
// answer, so such a query is counted by a scan and paged by walking the created_at index (?1 the
// LIKE pattern); it finds what it always found.
constexpr std::string_view kLikeScanCount =
    "SELECT count(*) FROM history "
    "WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 "
    "ESCAPE '\\'";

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

// The page as the statements take it: from the end nearer to it.
struct PageWindow {
  Direction direction = Direction::NewestFirst;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

// `offset` < `total`, `limit` > 0.
PageWindow window_for(std::uint64_t total, std::uint64_t offset, std::uint64_t limit) {
  const std::uint64_t rows = std::min(limit, total - offset);
  const std::uint64_t offset_from_oldest = total - offset - rows;
  if (offset_from_oldest < offset) return {Direction::OldestFirst, offset_from_oldest, rows};
  return {Direction::NewestFirst, offset, rows};
}

// With matches spread evenly, the walk reads (offset + limit) x rows / matches index entries.
Plan plan_for(const TableShape& shape, std::uint64_t total, const PageWindow& window) {
  if (shape.rowids_follow_created_at) return Plan::InRowidOrder;
  const double matches = static_cast<double>(total);
  const double rows = std::max(shape.rows_at_most, matches);
  const double wanted = static_cast<double>(window.offset) + static_cast<double>(window.limit);
  const double walk_steps = std::min(rows, wanted * rows / matches);
  const double walk_testing_like = walk_steps * kLikeTestCost;
  const double sort_matches = matches * kSortCost;
  const double walk_testing_matches = matches + walk_steps;
  if (walk_testing_like <= sort_matches && walk_testing_like <= walk_testing_matches) return Plan::WalkTestingLike;
  return sort_matches <= walk_testing_matches ? Plan::SortMatches : Plan::WalkTestingMatches;
}

}  // namespace

DbResult<models::HistoryPage> search_history_page(Connection& connection, std::string_view query, std::uint64_t offset,
                                                  std::uint64_t limit) {
  // An empty query matches every row.
  if (query.empty()) return load_history_page(connection, offset, limit);
  const bool holds_nul = query.find('\0') != std::string_view::npos;

  const auto length = static_cast<std::int64_t>(core::char_count(query));
  const std::optional<std::string> spaced = holds_nul ? std::nullopt : spaced_phrase_match(query);
  const IndexStatements& statements = spaced                                          ? spaced_trigram_statements()
                                      : length >= std::int64_t{kTrigramQueryMinChars} ? trigram_statements()
                                                                                      : short_statements();
  const std::string_view match_argument = spaced ? std::string_view(*spaced) : query;
  auto snapshot = ReadSnapshot::begin(connection);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));

  auto shape = read_table_shape(connection);
  if (!shape) return std::unexpected(std::move(shape.error()));
  const std::string like_pattern = "%" + escape_like_pattern(query) + "%";
  const auto read_count = [](const Row& row) { return row.get<std::uint64_t>(0); };
  auto counted = holds_nul ? connection.query_one(kLikeScanCount, {like_pattern}, read_count)
                 : statements.binds_length
                     ? connection.query_one(statements.count, {match_argument, length}, read_count)
                     : connection.query_one(statements.count, {match_argument}, read_count);
  if (!counted) return std::unexpected(std::move(counted.error()));
  models::HistoryPage page{.entries = {}, .total_count = *counted};
  if (limit == 0 || offset >= page.total_count) return page;

  const PageWindow window = window_for(page.total_count, offset, limit);
  const Plan plan = holds_nul ? Plan::WalkTestingLike : plan_for(*shape, page.total_count, window);
  const PageStatement& statement = statements.page(plan, window.direction);
  const auto page_limit = saturate_to_int64(window.limit);
  const auto page_offset = saturate_to_int64(window.offset);
  auto entries =
      statement.binds_like_pattern
          ? connection.query(statement.sql, {like_pattern, page_limit, page_offset}, read_history_row)
      : statements.binds_length
          ? connection.query(statement.sql, {match_argument, page_limit, page_offset, length}, read_history_row)
          : connection.query(statement.sql, {match_argument, page_limit, page_offset}, read_history_row);
  if (!entries) return std::unexpected(std::move(entries.error()));
  page.entries = std::move(*entries);
  return page;
}

}  // namespace tamberly::db
