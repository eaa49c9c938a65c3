/*
 * Tests the history commands that page, search and delete entries, along with the repository
 * insert, the LIKE escaping helper and the JSON form of a page. The fixture builds on
 * UserDataTest, which supplies the database, raw SQL and reopening; insert_row stores rows with
 * chosen ids and times, and the page and search wrappers turn a failure into a test failure plus
 * an empty page. The cases check newest-first order with ties broken by insertion, a total_count
 * that counts every match whatever the page, literal matching of LIKE wildcards, ASCII-only case
 * folding, the character limit on queries, and errors passed through from SQLite.
 */
#include "commands/history_commands.h"
#include "db/history_repo.h"
#include "db/like_pattern.h"
#include "user_data_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace tamberly::commands {
namespace {

using tamberly::testing::is_utc_time_text;
using tamberly::testing::is_uuid_v4_text;
using testing::repeat;

// The largest offset and limit, to check that extreme bounds give a result and not a failure.
constexpr auto kNoBound = std::numeric_limits<std::uint64_t>::max();

class HistoryCommandsTest : public testing::UserDataTest {
 protected:
  // A row with a chosen id and time; texts default to something no search below matches.
  void insert_row(const std::string& id, const std::string& created_at, const std::string& original = "-",
                  const std::string& translated = "NULL", const std::string& output = "-") {
    // The word NULL passes through unquoted and becomes SQL NULL; any other text becomes a quoted
    // literal.
    const auto quote = [](const std::string& text) { return text == "NULL" ? text : "'" + text + "'"; };
    sql(
        fmt::format("INSERT INTO history (id, original_text, translated_text, output_text, transcription_language, "
                    "output_language, transcription_mode, transcription_model, duration_ms, created_at) "
                    "VALUES ('{}', {}, {}, {}, 'ja', NULL, 'online', 'whisper-1', 1500, '{}')",
                    id, quote(original), quote(translated), quote(output), created_at));
  }

  static std::vector<std::string> ids(const models::HistoryPage& page) {
    std::vector<std::string> result;
    for (const auto& entry : page.entries) result.push_back(entry.id);
    return result;
  }

  models::HistoryPage page(std::uint64_t offset, std::uint64_t limit) {
    auto result = get_history(database(), {.offset = offset, .limit = limit});
    EXPECT_TRUE(result) << result.error();
    return result ? *result : models::HistoryPage{};
  }

  models::HistoryPage search(const std::string& query, std::uint64_t offset = 0, std::uint64_t limit = 20) {
    auto result = search_history(database(), {.query = query, .offset = offset, .limit = limit});
    EXPECT_TRUE(result) << query << ": " << result.error();
    return result ? *result : models::HistoryPage{};
  }
};

TEST_F(HistoryCommandsTest, EmptyTableGivesEmptyPageForAnyOffsetAndLimit) {
  // An empty search also takes this path, since an empty query matches every row.
  for (const auto& [offset, limit] :
       std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 20}, {20, 20}, {0, 0}, {kNoBound, kNoBound}}) {
    EXPECT_EQ(page(offset, limit), models::HistoryPage{}) << offset << "/" << limit;
    EXPECT_EQ(search("", offset, limit), models::HistoryPage{}) << offset << "/" << limit;
  }
}

TEST_F(HistoryCommandsTest, PagesAreNewestFirstWithTheTotalOfAllRows) {
  // Inserted out of time order, so the order comes from created_at, not from insertion.
  std::vector<int> seconds(25);
  // 7 and 25 share no factor, so the seconds 0, 7, 14, 21, 3 and so on cover 0 to 24 exactly once,
  // out of order.
  for (int i = 0; i < 25; ++i) seconds[i] = (i * 7) % 25;
  for (const int second : seconds)
    insert_row(fmt::format("e{:02}", second), fmt::format("2025-01-31T08:05:{:02}Z", second));

  const auto newest_first = [](int from, int to) {
    std::vector<std::string> result;
    for (int i = from; i >= to; --i) result.push_back(fmt::format("e{:02}", i));
    return result;
  };
  struct Case {
    std::uint64_t offset, limit;
    std::vector<std::string> expected;
  };
  for (const auto& [offset, limit, expected] : std::vector<Case>{
           {0, 20, newest_first(24, 5)},
           {20, 20, newest_first(4, 0)},
           {25, 20, {}},
           {kNoBound, 20, {}},
           {0, 0, {}},
           {3, 2, {"e21", "e20"}},
           {0, kNoBound, newest_first(24, 0)},
       }) {
    const auto result = page(offset, limit);
    EXPECT_EQ(ids(result), expected) << offset << "/" << limit;
    // The total stays 25 even for empty pages.
    EXPECT_EQ(result.total_count, 25u) << offset << "/" << limit;
  }
}

TEST_F(HistoryCommandsTest, EntriesOfOneSecondPageWithoutRepeatsOrGapsNewestInsertionFirst) {
  for (const char* id : {"a", "b", "c", "d", "e"}) insert_row(id, "2025-01-31T08:05:09Z");
  insert_row("older", "2025-01-31T08:05:08Z");

  std::vector<std::string> seen;
  for (std::uint64_t offset = 0; offset < 6; ++offset) {
    const auto one = page(offset, 1);
    ASSERT_EQ(one.entries.size(), 1u);
    seen.push_back(one.entries[0].id);
  }
  // All five ties share one second; stepping one row at a time gives each exactly once, newest
  // insertion first, before the older row.
  EXPECT_EQ(seen, (std::vector<std::string>{"e", "d", "c", "b", "a", "older"}));
}

TEST_F(HistoryCommandsTest, SearchMatchesTheQueryLiterallyInAnyOfTheThreeTexts) {
  insert_row("percent", "2025-01-01T00:00:01Z", "50% off");
  insert_row("number", "2025-01-01T00:00:02Z", "500 items");
  insert_row("underscore", "2025-01-01T00:00:03Z", "-", "NULL", "a_b");
  insert_row("other-joint", "2025-01-01T00:00:04Z", "-", "NULL", "axb");
  insert_row("backslash", "2025-01-01T00:00:05Z", R"(C:\temp)");
  insert_row("upper", "2025-01-01T00:00:06Z", "-", "NULL", "HELLO WORLD");
  insert_row("hiragana", "2025-01-01T00:00:07Z", "ひらがなの文");
  insert_row("katakana", "2025-01-01T00:00:08Z", "ヒラガナの文");
  insert_row("full-width", "2025-01-01T00:00:09Z", "ＡＢＣ");
  insert_row("translated", "2025-01-01T00:00:10Z", "こんにちは", "good afternoon", "こんにちは");

  struct Case {
    std::string query;
    std::set<std::string> expected;
  };
  // % and _ match only themselves ("_" does not match axb), and a backslash is literal. "hello"
  // finds the upper-case text, but full-width letters and hiragana versus katakana are not folded.
  // A row matching in several texts is counted once, and "50" finds both 50% and 500.
  for (const auto& [query, expected] : std::vector<Case>{
           {"50%", {"percent"}},
           {"%", {"percent"}},
           {"a_b", {"underscore"}},
           {"_", {"underscore"}},
           {R"(\)", {"backslash"}},
           {R"(\t)", {"backslash"}},
           {"hello", {"upper"}},
           {"ひらがな", {"hiragana"}},
           {"ヒラガナ", {"katakana"}},
           {"ａｂｃ", {}},
           {"afternoon", {"translated"}},
           {"こんにちは", {"translated"}},
           {"50", {"percent", "number"}},
       }) {
    const auto result = search(query);
    const auto found = ids(result);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected) << query;
    EXPECT_EQ(result.total_count, expected.size()) << query;
  }
  EXPECT_EQ(search("").total_count, 10u);
}

TEST_F(HistoryCommandsTest, SearchCountsEveryMatchWhileThePageIsLimited) {
  for (int i = 0; i < 8; ++i) {
    // Even rows match, so four of eight are hits.
    insert_row(fmt::format("r{}", i), fmt::format("2025-01-01T00:00:0{}Z", i), i % 2 == 0 ? "meeting notes" : "-");
  }
  // The search is case-insensitive and newest first: r6, r4, r2, then r0 from offset 3, with a
  // total of 4 on both pages.
  const auto first = search("MEETING", 0, 3);
  EXPECT_EQ(ids(first), (std::vector<std::string>{"r6", "r4", "r2"}));
  EXPECT_EQ(first.total_count, 4u);
  const auto last = search("MEETING", 3, 3);
  EXPECT_EQ(ids(last), (std::vector<std::string>{"r0"}));
  EXPECT_EQ(last.total_count, 4u);
}

TEST_F(HistoryCommandsTest, SearchTextIsLimitedTo200CharactersNotBytes) {
  const std::string too_long_text = "検索クエリは200文字以内で入力してください";
  // 200 characters pass even at 600 bytes for the three-byte character.
  for (const auto& query : {repeat("a", 200), repeat("あ", 200)}) {
    EXPECT_TRUE(search_history(database(), {.query = query, .offset = 0, .limit = 20})) << query.size() << " bytes";
  }
  // Without the table, only a refusal made before any statement can give the length text.
  sql("DROP TABLE history");
  for (const auto& query : {repeat("a", 201), repeat("あ", 201), repeat("😀", 201)}) {
    const auto result = search_history(database(), {.query = query, .offset = 0, .limit = 20});
    ASSERT_FALSE(result) << query.size() << " bytes";
    EXPECT_EQ(result.error(), too_long_text);
  }
}

TEST_F(HistoryCommandsTest, DeleteRemovesTheEntryForGoodAndAMissingIdSucceeds) {
  insert_row("keep", "2025-01-01T00:00:01Z");
  insert_row("drop", "2025-01-01T00:00:02Z");

  EXPECT_TRUE(delete_history_entry(database(), {.id = "drop"}));
  EXPECT_TRUE(delete_history_entry(database(), {.id = "not-there"}));
  // Reopening shows that the deletion was saved, not just hidden from the open connection.
  reopen();
  const auto result = page(0, 20);
  EXPECT_EQ(ids(result), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(result.total_count, 1u);
}

TEST_F(HistoryCommandsTest, DatabaseFailureAnswersSqliteOwnMessage) {
  sql("DROP TABLE history");
  const std::string message = "no such table: history";
  EXPECT_EQ(get_history(database(), {.offset = 0, .limit = 20}).error(), message);
  EXPECT_EQ(search_history(database(), {.query = "x", .offset = 0, .limit = 20}).error(), message);
  EXPECT_EQ(delete_history_entry(database(), {.id = "x"}).error(), message);
}

TEST_F(HistoryCommandsTest, AnUnreadableRowFailsTheWholePage) {
  insert_row("good", "2025-01-01T00:00:01Z", "text");
  // A text, a negative and a fractional duration each make both the page and the search fail,
  // since the bad row matches "text".
  for (const auto* duration : {"'abc'", "-1", "2.5"}) {
    sql(
        fmt::format("INSERT INTO history VALUES ('bad', 'text', NULL, 'text', 'ja', NULL, 'online', 'whisper-1', {}, "
                    "'2025-01-01T00:00:00Z')",
                    duration));
    EXPECT_FALSE(get_history(database(), {.offset = 0, .limit = 20})) << duration;
    EXPECT_FALSE(search_history(database(), {.query = "text", .offset = 0, .limit = 20})) << duration;
    // Removing the bad row lets the next case reuse its id.
    sql("DELETE FROM history WHERE id = 'bad'");
  }
  EXPECT_EQ(page(0, 20).entries.size(), 1u);
}

TEST_F(HistoryCommandsTest, InsertedDictationsSurviveReopeningAndReadBackAsStored) {
  db::NewHistoryEntry translated{
      .original_text = "会議は三時からです",
      .translated_text = "The meeting starts at three.",
      .output_text = "The meeting starts at three.",
      .transcription_language = "ja",
      .output_language = "en",
      .transcription_mode = "offline",
      .transcription_model = "whisper-large-v3-turbo",
      .duration_ms = 4250,
  };
  db::NewHistoryEntry plain{
      .original_text = "こんにちは",
      .output_text = "こんにちは。",
      .transcription_language = "ja",
      .transcription_mode = "online",
      .transcription_model = "whisper-1",
      .duration_ms = 900,
  };
  std::vector<models::HistoryEntry> stored;
  for (const auto& entry : {translated, plain}) {
    auto guard = database().lock();
    // The insert returns the stored entry with a generated UUID v4 id and a UTC time text.
    auto inserted = db::insert_history_entry(*guard, entry);
    ASSERT_TRUE(inserted) << inserted.error().message;
    EXPECT_TRUE(is_uuid_v4_text(inserted->id)) << inserted->id;
    EXPECT_TRUE(is_utc_time_text(inserted->created_at)) << inserted->created_at;
    EXPECT_EQ(inserted->original_text, entry.original_text);
    EXPECT_EQ(inserted->translated_text, entry.translated_text);
    EXPECT_EQ(inserted->output_language, entry.output_language);
    EXPECT_EQ(inserted->duration_ms, entry.duration_ms);
    stored.push_back(*inserted);
  }

  reopen();
  const auto result = page(0, 20);
  // The later insertion comes first, and the reread entries equal what the insert returned.
  EXPECT_EQ(result.entries, (std::vector<models::HistoryEntry>{stored[1], stored[0]}));
  EXPECT_EQ(result.total_count, 2u);
  // Only the plain entry left translated_text and output_language unset, and both were stored as
  // NULL.
  EXPECT_EQ(db::testing::scalar<std::int64_t>(database(),
                                              "SELECT COUNT(*) FROM history WHERE translated_text IS NULL "
                                              "AND output_language IS NULL"),
            1);
}

TEST(HistoryLikePatternTest, EscapesBackslashPercentAndUnderscoreOnce) {
  struct Case {
    std::string text, escaped;
  };
  for (const auto& [text, escaped] : std::vector<Case>{
           {"", ""},
           {"plain テキスト", "plain テキスト"},
           {"50%", R"(50\%)"},
           {"a_b", R"(a\_b)"},
           {R"(\)", R"(\\)"},
           {R"(\%_)", R"(\\\%\_)"},
           {R"(100%_\n)", R"(100\%\_\\n)"},
       }) {
    EXPECT_EQ(db::escape_like_pattern(text), escaped) << text;
  }
}

TEST(HistoryJsonTest, EntriesAndPagesCrossTheBoundaryInCamelCaseWithNulls) {
  const models::HistoryPage page{
      .entries = {{
          .id = "0b8d3c2e-6f1a-4c5d-9e7f-1a2b3c4d5e6f",
          .original_text = "テスト",
          .output_text = "テスト。",
          .transcription_language = "ja",
          .transcription_mode = "online",
          .transcription_model = "whisper-1",
          .duration_ms = 18446744073709551615u,
          .created_at = "2025-01-31T08:05:09Z",
      }},
      .total_count = 41,
  };
  // ordered_json fixes the key order; unset optionals become null, keys are camelCase, and the
  // largest 64-bit duration is written exactly.
  EXPECT_EQ(nlohmann::ordered_json(page).dump(),
            R"({"entries":[{"id":"0b8d3c2e-6f1a-4c5d-9e7f-1a2b3c4d5e6f","originalText":"テスト",)"
            R"("translatedText":null,"outputText":"テスト。","transcriptionLanguage":"ja","outputLanguage":null,)"
            R"("transcriptionMode":"online","transcriptionModel":"whisper-1","durationMs":18446744073709551615,)"
            R"("createdAt":"2025-01-31T08:05:09Z"}],"totalCount":41})");
}

}  // namespace
}  // namespace tamberly::commands
