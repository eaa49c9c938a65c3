/*
 * Tests the format category commands: the standalone validator and the database commands that
 * list, add, update, delete and reorder categories. Validation is table-driven, with each case
 * naming the message expected first or none. The fixture opens a fresh database file in a
 * temporary folder, runs raw SQL under the database lock to prepare or damage rows, and reads rows
 * back both through list_format_categories and through direct queries, so the stored JSON text can
 * be checked too. The cases cover seeded order, new ids and positions, what updates ignore,
 * partial reorders, and how malformed stored values load.
 */
#include "commands/format_commands.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <tuple>

namespace tamberly::commands {
namespace {

using models::CategoryOverrides;
using models::FormatCategory;

// Concatenates piece the given number of times; with a three-byte UTF-8 character, repeat("漢",
// 100) is 300 bytes but 100 characters, which separates character limits from byte limits.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::vector<std::string> many(std::size_t count, const std::string& item = "p") {
  return std::vector<std::string>(count, item);
}

TEST(FormatCategoryValidation, RulesInOrderWithTheirMessages) {
  const std::string name_message = "カテゴリ名を入力してください";
  const std::string name_length = "カテゴリ名は100文字以内で入力してください";
  const std::string prompt_length = "フォーマットプロンプトは2000文字以内で入力してください";
  const std::string pattern_count = "プロセスパターンは50件以内で設定してください";
  const std::string keyword_count = "ブラウザキーワードは50件以内で設定してください";
  const std::string pattern_length = "プロセスパターンは1件200文字以内で入力してください";
  const std::string keyword_length = "ブラウザキーワードは1件200文字以内で入力してください";
  // One character over the 200-per-item limit.
  const std::string long_item = std::string(201, 'x');

  const struct {
    std::string name;
    std::vector<std::string> patterns;
    std::vector<std::string> keywords;
    std::string prompt;
    std::optional<std::string> message;
  } cases[] = {
      {"Mail", {}, {}, "", std::nullopt},
      {"", {}, {}, "", name_message},
      {" \t\u3000 ", {}, {}, "", name_message},  // the ideographic space is white space too
      {"  Mail  ", {}, {}, "", std::nullopt},
      {std::string(100, 'n'), {}, {}, "", std::nullopt},
      {std::string(101, 'n'), {}, {}, "", name_length},
      {std::string(100, 'n') + " ", {}, {}, "", name_length},  // counted untrimmed
      {repeat("漢", 100), {}, {}, "", std::nullopt},           // characters, not bytes
      {repeat("漢", 101), {}, {}, "", name_length},
      {"Mail", {}, {}, repeat("文", 2000), std::nullopt},
      {"Mail", {}, {}, repeat("文", 2001), prompt_length},
      {"Mail", many(50), many(50), "", std::nullopt},
      {"Mail",
       [&] {
         // 51 items whose last is also too long; the count message is reported, not the length
         // one.
         auto p = many(50);
         p.push_back(long_item);
         return p;
       }(),
       {},
       "",
       pattern_count},
      {"", many(51), {}, "", name_message},
      {"Mail", {}, many(51), "", keyword_count},
      {"Mail", many(51), many(51), repeat("文", 2001), prompt_length},
      {"Mail", {"", "", ""}, {""}, "", std::nullopt},  // empty and repeated items pass
      {"Mail", {std::string(200, 'x')}, {repeat("語", 200)}, "", std::nullopt},
      {"Mail", {"ok", long_item}, {}, "", pattern_length},
      {"Mail", {}, {"ok", repeat("語", 201)}, "", keyword_length},
      {"Mail", {long_item}, {long_item}, "", pattern_length},  // patterns are tested first
  };
  for (const auto& c : cases) {
    // The trailing output keeps a failing case identifiable without printing long names or prompts
    // in full.
    EXPECT_EQ(validate_format_category(c.name, c.patterns, c.keywords, c.prompt), c.message)
        << "name: " << c.name.substr(0, 20) << ", patterns: " << c.patterns.size()
        << ", keywords: " << c.keywords.size() << ", prompt bytes: " << c.prompt.size();
  }
}

class FormatCategoryCommands : public ::testing::Test {
 protected:
  // Every test starts from its own database file.
  void SetUp() override { open("Tamberly.db"); }

  // A fresh database file with the five seeded categories.
  void open(const std::string& file_name) {
    // Assigning replaces the previous database, which is closed as the old pointer is released; a
    // new file name gives a fresh database beside the old one.
    auto opened = db::Database::open(dir_ / file_name);
    ASSERT_TRUE(opened) << opened.error();
    database_ = std::move(*opened);
  }

  void execute(std::string_view sql) {
    auto guard = database_->lock();
    // execute_batch accepts several statements separated by semicolons, as the table rebuild below
    // relies on.
    auto done = guard->execute_batch(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // A failed listing is reported and answered with an empty vector, so the test goes on instead of
  // dereferencing an error.
  std::vector<FormatCategory> categories() {
    auto listed = list_format_categories(*database_);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<FormatCategory>{};
  }

  std::optional<FormatCategory> find(std::string_view id) {
    for (auto& category : categories()) {
      if (category.id == id) return category;
    }
    return std::nullopt;
  }

  // The stored texts of one row: enabled, process_patterns, overrides (or "NULL").
  std::tuple<int, std::string, std::string> raw_row(std::string_view id) {
    auto guard = database_->lock();
    // Bypasses the command's parsing to expose the stored text; a NULL overrides column becomes
    // the text "NULL" so the row compares as a plain tuple.
    auto row = guard->query_one("SELECT enabled, process_patterns, overrides FROM format_categories WHERE id = ?1",
                                {id}, [](const db::Row& r) {
                                  return std::tuple(r.get<int>(0), r.get<std::string>(1),
                                                    r.get<std::optional<std::string>>(2).value_or("NULL"));
                                });
    EXPECT_TRUE(row) << row.error().message;
    return row ? *row : std::tuple<int, std::string, std::string>{};
  }

  std::map<std::string, int> positions() {
    std::map<std::string, int> result;
    for (const auto& category : categories()) result[category.id] = category.sort_order;
    return result;
  }

  // Declared before database_, so the database is destroyed first and the folder is removed only
  // after the file is closed.
  testing::TempDir dir_;
  std::unique_ptr<db::Database> database_;
};

TEST_F(FormatCategoryCommands, ListsTheSeededCategoriesInOrder) {
  const auto listed = categories();
  std::vector<std::string> ids;
  for (const auto& category : listed) ids.push_back(category.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"email", "chat", "notes", "code", "browser"}));
  EXPECT_EQ(listed[0].process_patterns.front(), "outlook.exe");
  EXPECT_EQ(listed[0].sort_order, 1);
  EXPECT_FALSE(listed[0].overrides);

  // Disabled categories are listed too.
  execute("UPDATE format_categories SET enabled = 0 WHERE id = 'chat'");
  EXPECT_FALSE(find("chat")->enabled);
}

TEST_F(FormatCategoryCommands, AddAppendsAnEnabledCategoryWithoutOverrides) {
  // The name is stored untrimmed; trimming only decides whether it is blank.
  const auto added = add_format_category(*database_, {" 議事録 ", {"obsidian.exe"}, {"docs"}, "箇条書きにする"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(
      std::regex_match(added->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << added->id;
  EXPECT_EQ(added->name, " 議事録 ");
  EXPECT_TRUE(added->enabled);
  EXPECT_FALSE(added->overrides);
  // Five seeded rows with largest position 5, so the new one gets 6.
  EXPECT_EQ(added->sort_order, 6);
  EXPECT_FALSE(added->created_at.empty());
  EXPECT_EQ(find(added->id), *added);
  EXPECT_EQ(raw_row(added->id), std::tuple(1, std::string(R"(["obsidian.exe"])"), std::string("NULL")));

  // Positions follow the largest one: a deleted last category frees its position.
  ASSERT_TRUE(delete_format_category(*database_, {added->id}));
  ASSERT_TRUE(delete_format_category(*database_, {"browser"}));
  // With rows 6 and 5 deleted the largest position is 4, so the next add takes 5.
  EXPECT_EQ(add_format_category(*database_, {"Next", {}, {}, ""}).value().sort_order, 5);

  execute("DELETE FROM format_categories");
  // With no rows at all, numbering restarts at 1.
  EXPECT_EQ(add_format_category(*database_, {"First", {}, {}, ""}).value().sort_order, 1);
}

TEST_F(FormatCategoryCommands, AddRefusesInvalidValuesAndStoresNothing) {
  EXPECT_EQ(add_format_category(*database_, {"  ", {}, {}, ""}),
            std::unexpected(std::string("カテゴリ名を入力してください")));
  EXPECT_EQ(add_format_category(*database_, {"Mail", many(51), {}, ""}),
            std::unexpected(std::string("プロセスパターンは50件以内で設定してください")));
  // Both refused adds left the seeded count unchanged.
  EXPECT_EQ(categories().size(), 5u);
}

TEST_F(FormatCategoryCommands, UpdateStoresTheRecordButNeverItsPositionOrCreationTime) {
  FormatCategory email = *find("email");
  const FormatCategory stored = email;
  email.name = "Mail!";
  email.enabled = false;
  email.process_patterns = {"thunderbird.exe"};
  email.browser_keywords = {"gmail", "ｍａｉｌ"};
  email.format_prompt = "敬語";
  email.overrides = CategoryOverrides{.output_language = "en"};
  email.sort_order = 99;
  email.created_at = "1999-01-01T00:00:00Z";
  // sort_order and created_at in the record are ignored; only reorder and insertion set them.
  ASSERT_TRUE(update_format_category(*database_, {email}));

  auto expected = email;
  expected.sort_order = stored.sort_order;
  expected.created_at = stored.created_at;
  EXPECT_EQ(find("email"), expected);
  EXPECT_EQ(std::get<0>(raw_row("email")), 0);
  // Overrides are stored as JSON with every camelCase key present, unset ones as null.
  EXPECT_EQ(std::get<2>(raw_row("email")),
            R"({"transcriptionMode":null,"onlineModel":null,"offlineModel":null,"translationEnabled":null,)"
            R"("translationMode":null,"onlineTranslationModel":null,"offlineTranslationModel":null,)"
            R"("outputLanguage":"en","icon":null})");

  email.overrides.reset();
  ASSERT_TRUE(update_format_category(*database_, {email}));
  // Clearing overrides stores SQL NULL, not an empty object.
  EXPECT_EQ(std::get<2>(raw_row("email")), "NULL");
}

TEST_F(FormatCategoryCommands, UpdateWithABlankNameLeavesTheRowAlone) {
  FormatCategory chat = *find("chat");
  const FormatCategory stored = chat;
  chat.name = "\u3000";
  chat.enabled = false;
  // The ideographic space alone counts as blank, and the refusal also discards the enabled change.
  EXPECT_EQ(update_format_category(*database_, {chat}), std::unexpected(std::string("カテゴリ名を入力してください")));
  EXPECT_EQ(find("chat"), stored);
}

TEST_F(FormatCategoryCommands, MissingIdsChangeNothingAndSucceed) {
  const auto before = categories();
  FormatCategory ghost = before.front();
  ghost.id = "no-such-id";
  ghost.name = "Ghost";
  EXPECT_TRUE(update_format_category(*database_, {ghost}));
  EXPECT_TRUE(delete_format_category(*database_, {"no-such-id"}));
  EXPECT_EQ(categories(), before);
}

TEST_F(FormatCategoryCommands, ReorderNumbersTheGivenIdsFromOne) {
  // An empty list succeeds and leaves the seeded positions 1 to 5.
  EXPECT_TRUE(reorder_format_categories(*database_, {{}}));
  EXPECT_EQ(positions(),
            (std::map<std::string, int>{{"email", 1}, {"chat", 2}, {"notes", 3}, {"code", 4}, {"browser", 5}}));

  // Ids not in the list keep their position, an unknown id uses one up, a repeated id ends last.
  ASSERT_TRUE(reorder_format_categories(*database_, {{"code", "email", "ghost", "chat", "code"}}));
  // Positions come from list order: code 1, email 2, ghost 3 (no row), chat 4, then code again 5.
  // notes and browser keep 3 and 5, so code and browser now share 5.
  EXPECT_EQ(positions(),
            (std::map<std::string, int>{{"code", 5}, {"email", 2}, {"chat", 4}, {"notes", 3}, {"browser", 5}}));

  ASSERT_TRUE(reorder_format_categories(*database_, {{"browser", "notes", "code", "chat", "email"}}));
  std::vector<std::string> ids;
  for (const auto& category : categories()) ids.push_back(category.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"browser", "notes", "code", "chat", "email"}));
}

TEST_F(FormatCategoryCommands, FailedReorderKeepsWhatItWroteAndReportsTheDatabaseText) {
  execute(
      "CREATE TRIGGER refuse_notes BEFORE UPDATE OF sort_order ON format_categories WHEN NEW.id = 'notes' "
      "BEGIN SELECT RAISE(ABORT, 'notes is locked'); END");
  EXPECT_EQ(reorder_format_categories(*database_, {{"browser", "notes", "email"}}),
            std::unexpected(std::string("notes is locked")));
  // browser was set to 1 before notes failed; email, later in the list, was never reached and
  // keeps 1. Nothing is rolled back.
  EXPECT_EQ(positions(),
            (std::map<std::string, int>{{"email", 1}, {"chat", 2}, {"notes", 3}, {"code", 4}, {"browser", 1}}));
}

TEST_F(FormatCategoryCommands, DatabaseFailuresReturnTheLibraryText) {
  execute("DROP TABLE format_categories");
  const std::string missing = "no such table: format_categories";
  EXPECT_EQ(list_format_categories(*database_), std::unexpected(missing));
  EXPECT_EQ(add_format_category(*database_, {"Mail", {}, {}, ""}), std::unexpected(missing));
  // A named record passes validation, so the failure comes from the database and not the
  // validator.
  EXPECT_EQ(update_format_category(*database_, {FormatCategory{.id = "x", .name = "Mail"}}), std::unexpected(missing));
  EXPECT_EQ(delete_format_category(*database_, {"x"}), std::unexpected(missing));
  EXPECT_EQ(reorder_format_categories(*database_, {{"x"}}), std::unexpected(missing));
}

TEST_F(FormatCategoryCommands, RowsWithUnreadableTextsStillLoad) {
  execute(
      "UPDATE format_categories SET enabled = 2, process_patterns = '[\"a\", 1]', browser_keywords = 'oops', "
      "overrides = '{\"icon\":\"mail\",\"other\":1}' WHERE id = 'email'");
  execute("UPDATE format_categories SET enabled = -1, overrides = '{\"translationEnabled\":\"no\"}' WHERE id = 'chat'");
  execute("UPDATE format_categories SET overrides = '{}' WHERE id = 'notes'");

  // Nonzero enabled values, here 2 and -1, read as true; a pattern list holding a number and
  // keywords that are not JSON both load as empty lists.
  const auto email = find("email").value();
  EXPECT_TRUE(email.enabled);
  EXPECT_TRUE(email.process_patterns.empty());
  EXPECT_TRUE(email.browser_keywords.empty());
  // An unknown key is ignored, but a known key of the wrong type drops the whole overrides object,
  // while "{}" gives an object with nothing set.
  EXPECT_EQ(email.overrides, CategoryOverrides{.icon = "mail"});
  const auto chat = find("chat").value();
  EXPECT_TRUE(chat.enabled);
  EXPECT_FALSE(chat.overrides);
  EXPECT_EQ(find("notes").value().overrides, CategoryOverrides{});
  // The stored text stays as it was until an update overwrites it.
  EXPECT_EQ(std::get<1>(raw_row("email")), R"(["a", 1])");
}

TEST_F(FormatCategoryCommands, ColumnsOfTheWrongTypeFailTheWholeLoad) {
  const char* spoilers[] = {
      "UPDATE format_categories SET sort_order = 'last' WHERE id = 'code'",
      "UPDATE format_categories SET enabled = 4294967296 WHERE id = 'code'",
      "UPDATE format_categories SET enabled = NULL WHERE id = 'code'",
      "UPDATE format_categories SET name = NULL WHERE id = 'code'",
      "UPDATE format_categories SET process_patterns = NULL WHERE id = 'code'",
  };
  int file_number = 0;
  for (const char* spoiler : spoilers) {
    // Each spoiler gets a new file, so damage from the previous one cannot carry over.
    open("spoiled-" + std::to_string(++file_number) + ".db");
    // Without the table's constraints a NOT NULL column can hold a NULL.
    execute(
        "CREATE TABLE loose AS SELECT * FROM format_categories; DROP TABLE format_categories;"
        "ALTER TABLE loose RENAME TO format_categories");
    execute(spoiler);
    auto listed = list_format_categories(*database_);
    EXPECT_FALSE(listed) << spoiler;
  }
}

}  // namespace
}  // namespace tamberly::commands
