// The history search served by the trigram index gives exactly what the plain LIKE scan gives: the
// same rows, count, order and pages, for wildcards, backslashes, ASCII case, Japanese text and rows
// inserted or deleted after the index was built.
#include "db/history_repo.h"
#include "db/like_pattern.h"
#include "db_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tamberly::db
