// The history search served by its indexes gives exactly what the plain LIKE scan gives: the same
// rows, count, order and pages, for queries of every length, wildcards, backslashes, ASCII case,
// Japanese text, common and rare terms, deep pages, rows inserted, changed or deleted after the
// indexes were built, and rows whose created_at does not follow their insertion order.
#include "db/history_repo.h"
#include "db/like_pattern.h"
#include "db_test_util.h"
#include "test_env.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

namespace tamberly::db {
namespace {

using tamberly::testing::TempDir;
using testing::open_or_fail;

// The search as a plain scan of the whole table, with the same ordering.
models::HistoryPage plain_search(Connection& connection, std::string_view query, std::int64_t offset,
                                 std::int64_t limit) {
  const std::string pattern = "%" + escape_like_pattern(query) + "%";
  const std::string where =
      " FROM history WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR "
      "output_text LIKE ?1 ESCAPE '\\'";
  auto count = connection.query_one("SELECT COUNT(*)" + where, {pattern},
                                    [](const Row& row) { return row.get<std::uint64_t>(0); });
  auto rows = connection.query("SELECT *" + where + " ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3",
                               {pattern, limit, offset}, read_history_row);
  EXPECT_TRUE(count && rows);
  return {.entries = rows ? *rows : std::vector<models::HistoryEntry>{}, .total_count = count ? *count : 0};
}

std::vector<std::string> ids(const models::HistoryPage& page) {
  std::vector<std::string> result;
  for (const auto& entry : page.entries) result.push_back(entry.id);
  return result;
}

// Characters chosen to trip a search up: LIKE's wildcards and escape, ASCII letters in both cases,
// letters whose case only Unicode folds, hiragana against katakana, full-width against half-width.
const std::vector<std::string> kPieces = {"%", "_",  "\\", "a",  "A",  "b",  "B",  "z",  " ",  "é", "É",  "K",  "k",
                                          "ß", "あ", "ア", "い", "イ", "会", "議", "Ａ", "１", "1", "。", "ー", "\""};

std::string random_text(std::mt19937& random, int min_pieces, int max_pieces) {
  std::string text;
  const int count = min_pieces + static_cast<int>(random() % static_cast<unsigned>(max_pieces - min_pieces + 1));
  for (int i = 0; i < count; ++i) text += kPieces[random() % kPieces.size()];
  return text;
}

TEST(HistorySearch, IndexedSearchGivesExactlyThePlainScansRowsCountsAndPages) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  std::mt19937 random(2024);
  std::vector<std::string> stored_ids;
  for (int i = 0; i < 400; ++i) {
    NewHistoryEntry entry{.original_text = random_text(random, 1, 12),
                          .output_text = random_text(random, 0, 12),
                          .transcription_language = "ja",
                          .transcription_mode = "online",
                          .transcription_model = "whisper-1",
                          .duration_ms = 1000};
    if (random() % 3 == 0) entry.translated_text = random_text(random, 1, 8);
    auto stored = insert_history_entry(*guard, entry);
    ASSERT_TRUE(stored) << stored.error().message;
    stored_ids.push_back(stored->id);
  }
  // Rows deleted after indexing must leave the index too.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(delete_history_entry(*guard, stored_ids[random() % stored_ids.size()]));

  std::set<std::string> queries = {"%%%",   "___",    "\\\\\\", "aaa",    "AAA",    "aBz",    "ééé",
                                   "ÉÉÉ",   "kkk",    "KKK",    "ああい", "アアイ", "会議。", "ＡＡＡ",
                                   "１１1", "\"\"\"", "a%b",    "a_b",    "a\\b"};
  for (int i = 0; i < 150; ++i) queries.insert(random_text(random, 3, 5));
  std::size_t found_something = 0;
  for (const auto& query : queries) {
    for (const auto& [offset, limit] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 20}, {3, 5}, {500, 20}}) {
      SCOPED_TRACE(::testing::Message() << "query \"" << query << "\" offset " << offset << " limit " << limit);
      const auto indexed =
          search_history_page(*guard, query, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(limit));
      ASSERT_TRUE(indexed) << indexed.error().message;
      const auto plain = plain_search(*guard, query, offset, limit);
      EXPECT_EQ(indexed->total_count, plain.total_count);
      EXPECT_EQ(ids(*indexed), ids(plain));
      if (offset == 0 && plain.total_count > 0) ++found_something;
    }
  }
  EXPECT_GT(found_something, 20u) << "the generated queries should find rows";
}

// ---- every query length, deep pages, rows out of created_at order --------------------------------

using Paging = std::pair<std::int64_t, std::int64_t>;  // offset, limit

// First, second, middle and last pages of `total` matches, a short page at an odd offset, and one
// past the end.
std::vector<Paging> pagings_for(std::int64_t total) {
  return {{0, 20},     {20, 20},         {3, 5}, {total / 2, 20}, {std::max<std::int64_t>(total - 7, 0), 20},
          {total, 20}, {total + 500, 20}};
}

// Searches every query at every paging of its match count and compares with the plain scan.
void expect_plain_scan_results(Connection& connection, const std::set<std::string>& queries) {
  for (const auto& query : queries) {
    const auto expected_total = plain_search(connection, query, 0, 0).total_count;
    for (const auto& [offset, limit] : pagings_for(static_cast<std::int64_t>(expected_total))) {
      SCOPED_TRACE(::testing::Message() << "query \"" << query << "\" offset " << offset << " limit " << limit);
      const auto found =
          search_history_page(connection, query, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(limit));
      ASSERT_TRUE(found) << found.error().message;
      const auto plain = plain_search(connection, query, offset, limit);
      ASSERT_EQ(found->total_count, plain.total_count);
      ASSERT_EQ(ids(*found), ids(plain));
    }
  }
}

// A row written with its own created_at, as a dictation at a time the clock later went back from.
void insert_row_created_at(Connection& connection, std::mt19937& random, const std::string& created_at) {
  static int next_id = 0;
  std::optional<std::string> translated;
  if (random() % 3 == 0) translated = random_text(random, 1, 8);
  auto inserted =
      connection.execute("INSERT INTO history VALUES (?1, ?2, ?3, ?4, 'ja', NULL, 'online', 'whisper-1', 1000, ?5)",
                         {"row-" + std::to_string(next_id++), random_text(random, 1, 12), translated,
                          random_text(random, 0, 12), created_at});
  ASSERT_TRUE(inserted) << inserted.error().message;
}

// One of a few times, so that many rows share one and later rows often carry earlier times.
std::string random_created_at(std::mt19937& random) {
  return fmt::format("2024-05-{:02}T10:00:00Z", 1 + random() % 12);
}

// Every piece alone, some pairs, some longer texts, and the empty query.
// The characters of a text (each piece is one).
std::vector<std::string> characters_of(std::string_view text) {
  std::vector<std::string> characters;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || characters.empty()) {
      characters.emplace_back(1, c);
    } else {
      characters.back() += c;
    }
  }
  return characters;
}

std::string joined(const std::vector<std::string>& characters, std::size_t first, std::size_t count) {
  std::string text;
  for (std::size_t i = first; i < first + count; ++i) text += characters[i];
  return text;
}

// Long queries that stored rows hold (as stored, with ASCII case swapped), and near misses: the same
// with one character changed, whose pieces stand in rows at other distances.
void add_long_queries(Connection& connection, std::mt19937& random, std::set<std::string>& queries) {
  auto texts = connection.query(
      "SELECT original_text FROM history WHERE length(original_text) >= 8 UNION "
      "SELECT output_text FROM history WHERE length(output_text) >= 8 ORDER BY 1",
      {}, [](const Row& row) { return row.get<std::string>(0); });
  ASSERT_TRUE(texts) << texts.error().message;
  ASSERT_FALSE(texts->empty());
  for (int i = 0; i < 40; ++i) {
    const auto characters = characters_of((*texts)[random() % texts->size()]);
    const std::size_t count = 8 + random() % (characters.size() - 7);
    const std::size_t first = random() % (characters.size() - count + 1);
    std::string held = joined(characters, first, count);
    queries.insert(held);
    std::string swapped = held;
    for (char& c : swapped) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    queries.insert(swapped);
    auto changed = characters_of(held);
    changed[random() % changed.size()] = kPieces[random() % kPieces.size()];
    queries.insert(joined(changed, 0, changed.size()));
  }
}

std::set<std::string> queries_of_every_length(Connection& connection, std::mt19937& random) {
  std::set<std::string> queries(kPieces.begin(), kPieces.end());
  for (const auto* pair : {"会議", "%_", "\\%", "aA", "Ａ１", "\"\"", "あア", "ßK", "a ", " "}) queries.insert(pair);
  for (int i = 0; i < 60; ++i) queries.insert(random_text(random, 2, 2));
  for (int i = 0; i < 60; ++i) queries.insert(random_text(random, 3, 7));
  add_long_queries(connection, random, queries);
  queries.insert("");
  // LIKE reads a pattern up to a NUL character: what such a query finds must not change.
  using namespace std::string_literals;
  for (const auto& with_nul : {"\0"s, "a\0"s, "\0a"s, "a\0b"s, "%\0_"s, "aaaa\0bbbb"s}) queries.insert(with_nul);
  return queries;
}

std::int64_t stored_out_of_order_pairs(Connection& connection) {
  auto pairs = connection.query_one("SELECT out_of_order_pairs FROM history_order", {},
                                    [](const Row& row) { return row.get<std::int64_t>(0); });
  EXPECT_TRUE(pairs) << pairs.error().message;
  return pairs.value_or(-1);
}

std::int64_t counted_out_of_order_pairs(Connection& connection) {
  auto pairs = connection.query_one(
      "SELECT count(*) FROM (SELECT created_at > lead(created_at) OVER (ORDER BY rowid) AS d FROM history) WHERE d", {},
      [](const Row& row) { return row.get<std::int64_t>(0); });
  EXPECT_TRUE(pairs) << pairs.error().message;
  return pairs.value_or(-2);
}

TEST(HistorySearch, QueriesOfEveryLengthAndDeepPagesGiveThePlainScansResults) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  std::mt19937 random(7);
  ASSERT_TRUE(guard->execute_batch("BEGIN"));
  std::vector<std::string> stored_ids;
  for (int i = 0; i < 400; ++i) {
    NewHistoryEntry entry{.original_text = random_text(random, 1, 12),
                          .output_text = random_text(random, 0, 12),
                          .transcription_language = "ja",
                          .transcription_mode = "online",
                          .transcription_model = "whisper-1",
                          .duration_ms = 1000};
    if (random() % 3 == 0) entry.translated_text = random_text(random, 1, 8);
    auto stored = insert_history_entry(*guard, entry);
    ASSERT_TRUE(stored) << stored.error().message;
    stored_ids.push_back(stored->id);
  }
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(delete_history_entry(*guard, stored_ids[random() % stored_ids.size()]));
  ASSERT_TRUE(guard->execute_batch("COMMIT"));
  ASSERT_EQ(stored_out_of_order_pairs(*guard), 0);

  expect_plain_scan_results(*guard, queries_of_every_length(*guard, random));
}

TEST(HistorySearch, RowsOutOfCreatedAtOrderAreListedByCreatedAtForEveryQuery) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  std::mt19937 random(11);
  ASSERT_TRUE(guard->execute_batch("BEGIN"));
  for (int i = 0; i < 400; ++i) insert_row_created_at(*guard, random, random_created_at(random));
  ASSERT_TRUE(guard->execute_batch("COMMIT"));
  ASSERT_GT(stored_out_of_order_pairs(*guard), 0);

  expect_plain_scan_results(*guard, queries_of_every_length(*guard, random));
}

// The indexes and the order count follow every kind of change, also ones the program never makes
// itself (a text or created_at changed, a rowid moved) but another program could.
TEST(HistorySearch, IndexesAndOrderCountFollowInsertsUpdatesMovesAndDeletes) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  std::mt19937 random(5);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const auto any_rowid = "(SELECT rowid FROM history ORDER BY random() LIMIT 1)";
    DbResult<std::int64_t> changed = 0;
    switch (random() % 6) {
      case 0:
      case 1: insert_row_created_at(*guard, random, random_created_at(random)); break;
      case 2:
        changed = guard->execute(fmt::format("UPDATE history SET created_at = ?1 WHERE rowid = {}", any_rowid),
                                 {random_created_at(random)});
        break;
      case 3:
        changed = guard->execute(fmt::format("UPDATE history SET original_text = ?1 WHERE rowid = {}", any_rowid),
                                 {random_text(random, 1, 12)});
        break;
      case 4:
        changed = guard->execute(
            fmt::format("UPDATE history SET rowid = (SELECT max(rowid) FROM history) + ?1 WHERE rowid = {}", any_rowid),
            {static_cast<std::int64_t>(1 + random() % 3)});
        break;
      default: changed = guard->execute(fmt::format("DELETE FROM history WHERE rowid = {}", any_rowid)); break;
    }
    ASSERT_TRUE(changed) << changed.error().message;
    ASSERT_EQ(stored_out_of_order_pairs(*guard), counted_out_of_order_pairs(*guard));
  }
  // A table brought back into order is listed from the index again.
  ASSERT_TRUE(guard->execute("UPDATE history SET created_at = '2024-06-01T00:00:00Z'"));
  EXPECT_EQ(stored_out_of_order_pairs(*guard), 0);
  ASSERT_TRUE(guard->execute("UPDATE history SET created_at = '2024-04-01T00:00:00Z' WHERE rowid % 7 = 0"));
  EXPECT_EQ(stored_out_of_order_pairs(*guard), counted_out_of_order_pairs(*guard));

  expect_plain_scan_results(*guard, queries_of_every_length(*guard, random));
}

// A long query is looked up by a few of its pieces; rows holding those pieces anywhere else (in
// another order, with a gap, overlapping, split over two texts) must not match.
TEST(HistorySearch, LongQueriesMatchOnlyWhereTheWholeTextStands) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  struct Texts {
    std::string original;
    std::optional<std::string> translated;
    std::string output;
  };
  const std::vector<Texts> rows = {
      {"xxABCdefghiyy", std::nullopt, "-"},     // the whole text, other case
      {"ghidefabc", std::nullopt, "-"},         // every piece, wrong order
      {"abcdefXghi", std::nullopt, "-"},        // a gap before the last piece
      {"abcdefhi", std::nullopt, "-"},          // the last two pieces overlapping
      {"abcdef", "ghi", "-"},                   // split over two texts
      {"abc", std::nullopt, "defghi"},          // and over the other two
      {"abcdefgh", std::nullopt, "abcdefghi"},  // only in the last text
      {"会議は十時から会議は十時", std::nullopt, "-"},
      {"十時から会議は", std::nullopt, "会議は十時から"},
      {"は十時から会議は十時か", std::nullopt, "-"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(guard->execute(
        "INSERT INTO history VALUES (?1, ?2, ?3, ?4, 'ja', NULL, 'online', 'whisper-1', 1, '2024-01-01T00:00:00Z')",
        {"row-" + std::to_string(i), rows[i].original, rows[i].translated, rows[i].output}));
  }
  std::set<std::string> queries = {"abcdefghi",        "ABCDEFGHI",       "abcdefgh",       "bcdefghi",
                                   "cdefghiy",         "ghidefab",        "会議は十時から", "会議は十時から会議",
                                   "十時から会議は十", "から会議は十時か"};
  for (const auto& query : queries) {
    EXPECT_GT(plain_search(*guard, query, 0, 0).total_count, 0u) << query;
  }
  expect_plain_scan_results(*guard, queries);
}

// A file whose rows were written before the indexes existed, some out of created_at order.
TEST(HistorySearch, UpgradedFileIsIndexedWithItsOrderCounted) {
  TempDir dir;
  const auto path = dir / "Tamberly.db";
  std::mt19937 random(3);
  {
    auto old = open_or_fail(path, testing::first_migrations(5));
    ASSERT_TRUE(old);
    auto guard = old->lock();
    for (int i = 0; i < 200; ++i) insert_row_created_at(*guard, random, random_created_at(random));
  }
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);
  auto guard = database->lock();
  EXPECT_GT(stored_out_of_order_pairs(*guard), 0);
  EXPECT_EQ(stored_out_of_order_pairs(*guard), counted_out_of_order_pairs(*guard));
  expect_plain_scan_results(*guard, queries_of_every_length(*guard, random));
}

// Indexes that no longer match the table (a VACUUM run by hand may renumber its rowids) are built
// anew when the file's version is set back before them.
TEST(HistorySearch, IndexesAreBuiltAnewWhenTheirMigrationRunsAgain) {
  TempDir dir;
  const auto path = dir / "Tamberly.db";
  std::mt19937 random(13);
  {
    auto database = open_or_fail(path);
    ASSERT_TRUE(database);
    auto guard = database->lock();
    for (int i = 0; i < 100; ++i) insert_row_created_at(*guard, random, random_created_at(random));
    // Entries for rows that do not exist, as a renumbering would leave them.
    ASSERT_TRUE(
        guard->execute_batch("INSERT INTO history_text_index (rowid, original_text) VALUES (100000, 'qqq');"
                             "INSERT INTO history_short_index (rowid, grams) VALUES (100000, '7171');"
                             "UPDATE history_order SET out_of_order_pairs = 0;"
                             "PRAGMA user_version = 5;"));
  }
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);
  auto guard = database->lock();
  EXPECT_EQ(stored_out_of_order_pairs(*guard), counted_out_of_order_pairs(*guard));
  for (const auto* query : {"qqq", "qq"}) {
    auto found = search_history_page(*guard, query, 0, 20);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->total_count, 0u) << query;
  }
  expect_plain_scan_results(*guard, queries_of_every_length(*guard, random));
}

}  // namespace
}  // namespace tamberly::db
