/*
 * Tests the user dictionary commands on a per-test database from UserDataTest, which also provides
 * raw SQL and reopening. Entries must be stored exactly as given, get a UUID v4 id and UTC time
 * text, be listed oldest first by created_at, and allow the same reading twice. Reading and
 * display are limited to 256 characters, counted as characters rather than bytes. A database
 * failure must return SQLite's own message, and one unreadable row must fail the whole list. The
 * last test fixes the camelCase JSON form of an entry.
 */
#include "commands/dictionary_commands.h"
#include "user_data_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace tamberly::commands {
namespace {

using tamberly::testing::is_utc_time_text;
using tamberly::testing::is_uuid_v4_text;
using testing::repeat;

class DictionaryCommandsTest : public testing::UserDataTest {
 protected:
  // A failed add records a non-fatal failure and returns an empty entry, so the test goes on to
  // report its other checks.
  models::UserDictionaryEntry add(const std::string& reading, const std::string& display) {
    auto entry = add_dictionary_entry(database(), {.reading = reading, .display = display});
    EXPECT_TRUE(entry) << entry.error();
    return entry ? *entry : models::UserDictionaryEntry{};
  }

  std::vector<models::UserDictionaryEntry> list() {
    auto entries = list_dictionary(database());
    EXPECT_TRUE(entries) << entries.error();
    return entries ? *entries : std::vector<models::UserDictionaryEntry>{};
  }
};

TEST_F(DictionaryCommandsTest, EntriesAreStoredExactlyAsGivenAndListedOldestFirst) {
  std::vector<models::UserDictionaryEntry> added;
  added.push_back(add("たんばりー", "Tamberly"));
  // Surrounding spaces, an empty reading and an all-space display are kept with no trimming or
  // rejection.
  added.push_back(add("  くらうど  ", ""));
  added.push_back(add("", "   "));
  for (const auto& entry : added) {
    EXPECT_TRUE(is_uuid_v4_text(entry.id)) << entry.id;
    EXPECT_TRUE(is_utc_time_text(entry.created_at)) << entry.created_at;
  }
  EXPECT_EQ(added[1].reading, "  くらうど  ");
  EXPECT_EQ(list(), added);

  // Older by created_at comes first, whenever it was inserted.
  sql("INSERT INTO user_dictionary VALUES ('old', 'ふるい', '古い', '2000-01-01T00:00:00Z')");
  const auto listed = list();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].id, "old");
}

TEST_F(DictionaryCommandsTest, TheSameReadingTwiceGivesTwoEntries) {
  const auto first = add("とうきょう", "東京");
  const auto second = add("とうきょう", "東京都");
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(list(), (std::vector<models::UserDictionaryEntry>{first, second}));
}

TEST_F(DictionaryCommandsTest, ReadingAndDisplayAreLimitedTo256CharactersNotBytes) {
  // 256 "a" is 256 bytes and 256 "あ" is 768 bytes; both are accepted, so the limit counts
  // characters.
  for (const auto& text : {repeat("a", 256), repeat("あ", 256)}) {
    EXPECT_TRUE(add_dictionary_entry(database(), {.reading = text, .display = "x"})) << text.size() << " bytes";
    EXPECT_TRUE(add_dictionary_entry(database(), {.reading = "x", .display = text})) << text.size() << " bytes";
  }

  const std::string reading_too_long = "読みは256文字以内で入力してください";
  const std::string display_too_long = "表記は256文字以内で入力してください";
  struct Case {
    std::string reading, display, error;
  };
  // Without the table, only a refusal made before any statement can give the length text.
  sql("DROP TABLE user_dictionary");
  // 257 characters fails whether they are one byte or three bytes each; when both fields are too
  // long, the reading is reported.
  for (const auto& [reading, display, error] : std::vector<Case>{
           {repeat("a", 257), "x", reading_too_long},
           {repeat("あ", 257), "x", reading_too_long},
           {"x", repeat("a", 257), display_too_long},
           {"x", repeat("漢", 257), display_too_long},
           {repeat("あ", 257), repeat("漢", 257), reading_too_long},
       }) {
    const auto entry = add_dictionary_entry(database(), {.reading = reading, .display = display});
    ASSERT_FALSE(entry) << reading.size() << "/" << display.size() << " bytes";
    EXPECT_EQ(entry.error(), error) << reading.size() << "/" << display.size() << " bytes";
  }
}

TEST_F(DictionaryCommandsTest, DeletingAMissingIdAndClearingAnEmptyTableSucceed) {
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(clear_dictionary(database()));
  const auto entry = add("のこる", "残る");
  // Deleting an id that does not exist and clearing an empty table both succeed, and the entry
  // already stored stays.
  EXPECT_TRUE(delete_dictionary_entry(database(), {.id = "not-there"}));
  EXPECT_EQ(list(), std::vector<models::UserDictionaryEntry>{entry});
}

TEST_F(DictionaryCommandsTest, EveryWriteSurvivesReopening) {
  const auto first = add("いち", "一");
  const auto second = add("に", "二");
  const auto third = add("さん", "三");
  ASSERT_TRUE(delete_dictionary_entry(database(), {.id = second.id}));
  // Listing after reopen() shows that the delete was persisted and did not only change state held
  // in memory.
  reopen();
  EXPECT_EQ(list(), (std::vector<models::UserDictionaryEntry>{first, third}));

  ASSERT_TRUE(clear_dictionary(database()));
  reopen();
  EXPECT_TRUE(list().empty());
}

TEST_F(DictionaryCommandsTest, DatabaseFailureAnswersSqliteOwnMessage) {
  sql("DROP TABLE user_dictionary");
  const std::string message = "no such table: user_dictionary";
  // Every command passes SQLite's error text through unchanged.
  EXPECT_EQ(list_dictionary(database()).error(), message);
  EXPECT_EQ(add_dictionary_entry(database(), {.reading = "x", .display = "y"}).error(), message);
  EXPECT_EQ(delete_dictionary_entry(database(), {.id = "x"}).error(), message);
  EXPECT_EQ(clear_dictionary(database()).error(), message);
}

TEST_F(DictionaryCommandsTest, AnUnreadableRowFailsTheWholeList) {
  add("よめる", "読める");
  // The display column gets a blob literal instead of text; the list fails as a whole instead of
  // skipping that row.
  sql("INSERT INTO user_dictionary VALUES ('bad', 'よめない', x'E8AAAD', '2030-01-01T00:00:00Z')");
  EXPECT_FALSE(list_dictionary(database()));
}

TEST(DictionaryJsonTest, EntriesCrossTheBoundaryInCamelCase) {
  const models::UserDictionaryEntry entry{.id = "0b8d3c2e-6f1a-4c5d-9e7f-1a2b3c4d5e6f",
                                          .reading = "とうきょう",
                                          .display = "東京",
                                          .created_at = "2025-01-31T08:05:09Z"};
  // ordered_json keeps member order, so the dump fixes both the order id, reading, display,
  // createdAt and the camelCase createdAt key.
  EXPECT_EQ(nlohmann::ordered_json(std::vector<models::UserDictionaryEntry>{entry}).dump(),
            R"([{"id":"0b8d3c2e-6f1a-4c5d-9e7f-1a2b3c4d5e6f","reading":"とうきょう","display":"東京",)"
            R"("createdAt":"2025-01-31T08:05:09Z"}])");
}

}  // namespace
}  // namespace tamberly::commands
