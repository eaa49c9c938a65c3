/*
 * Tests that opening a database brings its file to the latest schema version by running, in order,
 * each migration newer than the file's user_version, and that every other file is left alone. Most
 * tests first build a file at an earlier version by opening it with only the first migrations from
 * first_migrations(n), write rows, and then open it again with the full list. LogCapture records
 * the log lines of each open, so the tests can count which migrations were announced and applied.
 * Two small Migration subclasses stand in for a migration that fails half-way and one that only
 * marks that it ran.
 */
#include "db/migration.h"
#include "db/database.h"
#include "db/history_repo.h"
#include "db_test_util.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tamberly::db {
namespace {

using tamberly::testing::LogCapture;
using tamberly::testing::TempDir;
using testing::first_migrations;
using testing::open_or_fail;
using testing::scalar;
using testing::strings;

// A migration whose change goes half-way and then fails.
class FailingMigration final : public Migration {
 public:
  // Taking the version as an argument lets the failing migration stand in any slot of a migration
  // list; the rollback test puts it at 3.
  explicit FailingMigration(std::uint32_t version) : version_(version) {}
  std::uint32_t version() const override { return version_; }
  std::string_view description() const override { return "途中で失敗する"; }
  // The batch creates a table and inserts a settings row before the SELECT fails on a missing
  // table, so a rollback has two finished changes to undo. The INSERT needs the settings table,
  // which only exists after migration 1.
  DbResult<void> up(Connection& connection) const override {
    return connection.execute_batch(
        "CREATE TABLE user_dictionary (id TEXT PRIMARY KEY);"
        "INSERT INTO settings (key, value, updated_at) VALUES ('half', 'way', 't');"
        "SELECT * FROM missing_table;");
  }
  // Undoing does nothing and reports success, because the tests never call it.
  DbResult<void> down(Connection&) const override { return {}; }

 private:
  std::uint32_t version_;
};

// A migration that only creates one marker table.
class MarkerMigration final : public Migration {
 public:
  // The version comes from the caller so that the marker can sit after a gap in the list, as at
  // 1000.
  explicit MarkerMigration(std::uint32_t version) : version_(version) {}
  std::uint32_t version() const override { return version_; }
  std::string_view description() const override { return "マーカー"; }
  DbResult<void> up(Connection& connection) const override {
    // The plain CREATE TABLE gives the run something to commit and nothing else.
    return connection.execute_batch("CREATE TABLE marker (id INTEGER)");
  }
  DbResult<void> down(Connection&) const override { return {}; }

 private:
  std::uint32_t version_;
};

// One row in every table that exists at `version`.
void insert_rows_up_to(Database& database, int version) {
  // The guard holds the connection lock for every insert below.
  auto guard = database.lock();
  // Entry i needs the tables that migration i+1 creates: settings, then history, then
  // user_dictionary and prompt_rules together. The last entry is two statements, which is why it
  // runs through execute_batch.
  const char* inserts[] = {
      "INSERT INTO settings VALUES ('language', '\"en\"', '2024-01-01T00:00:00Z')",
      "INSERT INTO history VALUES ('h1', 'orig', NULL, 'out', 'ja', NULL, 'online', 'whisper-1', 1200, "
      "'2024-01-01T00:00:00Z')",
      "INSERT INTO user_dictionary VALUES ('d1', 'てすと', 'テスト', '2024-01-01T00:00:00Z');"
      "INSERT INTO prompt_rules VALUES ('r1', 'be brief', 0, '2024-01-01T00:00:00Z')",
  };
  // The loop stops at three entries, so versions 4 to 6 add no rows of their own; version 2, for
  // example, writes the settings and history rows.
  for (int i = 0; i < version && i < 3; ++i) ASSERT_TRUE(guard->execute_batch(inserts[i]));
}

// Checks the rows that insert_rows_up_to wrote for the same version.
void expect_rows_up_to(Database& database, int version) {
  const char* checks[] = {
      "SELECT value FROM settings WHERE key = 'language'",
      "SELECT output_text FROM history WHERE id = 'h1'",
      "SELECT display FROM user_dictionary WHERE id = 'd1'",
  };
  // Expected values, in the same order as the checks above.
  const char* expected[] = {"\"en\"", "out", "テスト"};
  for (int i = 0; i < version && i < 3; ++i) {
    EXPECT_EQ(strings(database, checks[i]), std::vector<std::string>{expected[i]});
  }
  // prompt_rules is checked on its own because its row comes from the same third entry as
  // user_dictionary.
  if (version >= 3) {
    EXPECT_EQ(strings(database, "SELECT content FROM prompt_rules"), std::vector<std::string>{"be brief"});
  }
}

TEST(MigrationTest, NewFileGetsEveryMigrationInOrder) {
  TempDir dir;
  LogCapture logs;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);

  // Only records from the migration target are kept, so log lines from other parts of the open
  // cannot change the comparison.
  std::vector<std::string> migration_log;
  for (const auto& record : logs.records()) {
    if (record.target == "tamberly::db::migration") migration_log.push_back(record.message);
  }
  // One line with the starting version and the migration count, then an announce and a done line
  // for each migration in ascending order.
  EXPECT_EQ(migration_log,
            (std::vector<std::string>{
                "データベースバージョン: 0 (マイグレーション数: 7)",
                "マイグレーション v001 を適用: settingsテーブルを作成",
                "マイグレーション v001 を適用しました",
                "マイグレーション v002 を適用: historyテーブルを作成",
                "マイグレーション v002 を適用しました",
                "マイグレーション v003 を適用: user_dictionaryテーブルとprompt_rulesテーブルを作成",
                "マイグレーション v003 を適用しました",
                "マイグレーション v004 を適用: format_categoriesテーブルを作成しデフォルトカテゴリを挿入",
                "マイグレーション v004 を適用しました",
                "マイグレーション v005 を適用: 履歴の検索インデックスを作成",
                "マイグレーション v005 を適用しました",
                "マイグレーション v006 を適用: 履歴の検索インデックスを作り直す",
                "マイグレーション v006 を適用しました",
                "マイグレーション v007 を適用: 組み込みカテゴリにLinuxのプロセス名を追加",
                "マイグレーション v007 を適用しました",
            }));
  // A new file ends at the version of the last migration, 7.
  EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), 7);
}

TEST(MigrationTest, SchemaOfEveryTable) {
  auto database = open_or_fail(":memory:");
  ASSERT_TRUE(database);
  const auto columns = [&](const std::string& table) {
    auto guard = database->lock();
    // "notnull" is quoted because NOTNULL is an SQL keyword.
    auto rows = guard->query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", {table},
                             [](const Row& row) {
                               std::string text = row.get<std::string>(0) + " " + row.get<std::string>(1);
                               if (row.get<bool>(2)) text += " NOT NULL";
                               // dflt_value is NULL when a column has no default, and otherwise
                               // holds the default's SQL text, so string defaults keep their
                               // quotes, as in '[]'.
                               if (auto value = row.get<std::optional<std::string>>(3)) text += " DEFAULT " + *value;
                               if (row.get<bool>(4)) text += " PRIMARY KEY";
                               return text;
                             });
    EXPECT_TRUE(rows);
    // A failed query gives an empty list, so the comparison that follows fails as well.
    return rows.value_or(std::vector<std::string>{});
  };
  using List = std::vector<std::string>;
  EXPECT_EQ(columns("settings"), (List{"key TEXT PRIMARY KEY", "value TEXT NOT NULL", "updated_at TEXT NOT NULL"}));
  EXPECT_EQ(
      columns("history"),
      (List{"id TEXT PRIMARY KEY", "original_text TEXT NOT NULL", "translated_text TEXT", "output_text TEXT NOT NULL",
            "transcription_language TEXT NOT NULL", "output_language TEXT", "transcription_mode TEXT NOT NULL",
            "transcription_model TEXT NOT NULL", "duration_ms INTEGER NOT NULL", "created_at TEXT NOT NULL"}));
  EXPECT_EQ(columns("user_dictionary"), (List{"id TEXT PRIMARY KEY", "reading TEXT NOT NULL", "display TEXT NOT NULL",
                                              "created_at TEXT NOT NULL"}));
  EXPECT_EQ(columns("prompt_rules"), (List{"id TEXT PRIMARY KEY", "content TEXT NOT NULL",
                                           "sort_order INTEGER NOT NULL", "created_at TEXT NOT NULL"}));
  EXPECT_EQ(columns("format_categories"),
            (List{"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "enabled INTEGER NOT NULL DEFAULT 1",
                  "process_patterns TEXT NOT NULL DEFAULT '[]'", "browser_keywords TEXT NOT NULL DEFAULT '[]'",
                  "format_prompt TEXT NOT NULL DEFAULT ''", "overrides TEXT", "sort_order INTEGER NOT NULL DEFAULT 0",
                  "created_at TEXT NOT NULL"}));
  // Indexes that SQLite makes for primary keys have no SQL text and are excluded, so only indexes
  // created by a statement are listed.
  EXPECT_EQ(strings(*database, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
            (List{"CREATE INDEX idx_history_created_at ON history(created_at DESC)",
                  "CREATE INDEX idx_history_created_at_ascending ON history(created_at)"}));
}

TEST(MigrationTest, SeedsTheFiveDefaultCategories) {
  auto database = open_or_fail(":memory:");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  auto rows = guard->query(
      "SELECT id, name, enabled, process_patterns, browser_keywords, format_prompt, overrides IS NULL, sort_order, "
      "created_at FROM format_categories ORDER BY rowid",
      {}, [](const Row& row) {
        return std::vector<std::string>{row.get<std::string>(0),
                                        row.get<std::string>(1),
                                        std::to_string(row.get<std::int64_t>(2)),
                                        row.get<std::string>(3),
                                        row.get<std::string>(4),
                                        row.get<std::string>(5),
                                        std::to_string(row.get<std::int64_t>(6)),
                                        std::to_string(row.get<std::int64_t>(7)),
                                        row.get<std::string>(8)};
      });
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 5u);
  // The first row's created_at becomes the expected value for all five rows, so the rows must
  // share one timestamp.
  const std::string created_at = (*rows)[0][8];
  EXPECT_TRUE(tamberly::testing::is_utc_time_text(created_at)) << created_at;
  using Row9 = std::vector<std::string>;
  const std::vector<Row9> expected = {
      {"email", "Email", "1",
       R"(["outlook.exe","thunderbird.exe","Microsoft Outlook","Thunderbird","Mail","evolution","geary",)"
       R"("betterbird","sylpheed"])",
       R"(["gmail","outlook","yahoo mail","mail"])", "", "1", "1", created_at},
      {"chat", "Chat", "1",
       R"(["slack.exe","teams.exe","discord.exe","line.exe","zoom.exe","wechat.exe","Slack","Microsoft Teams",)"
       R"("Discord","LINE","zoom.us","WeChat","telegram","signal-desktop","element-desktop","teams-for-linux",)"
       R"("skypeforlinux","mattermost","pidgin","hexchat"])",
       R"(["slack","teams","discord","chatwork","messenger"])", "", "1", "2", created_at},
      {"notes", "Notes", "1",
       R"(["notepad.exe","notepad++.exe","obsidian.exe","notion.exe","onenote.exe","winword.exe",)"
       R"("wordpad.exe","Obsidian","Notion","Microsoft OneNote","Microsoft Word","TextEdit","Notes","gedit",)"
       R"("gnome-text-editor","kate","kwrite","mousepad","pluma","xed","featherpad","soffice.bin","abiword",)"
       R"("DesktopEditors","joplin","logseq","xournalpp","gnote"])",
       R"(["notion","google docs","google document","evernote"])", "", "1", "3", created_at},
      {"code", "Code", "1",
       R"(["code.exe","cursor.exe","devenv.exe","idea64.exe","pycharm64.exe","webstorm64.exe",)"
       R"("powershell.exe","windowsterminal.exe","cmd.exe","Code","Cursor","Xcode","IntelliJ IDEA","PyCharm",)"
       R"("WebStorm","Terminal","iTerm2","codium","konsole","xterm","alacritty","kitty","tilix","wezterm",)"
       R"("rxvt","terminology","kgx","ptyxis","emacs","vim","neovide","geany","sublime_text","kdevelop",)"
       R"("qtcreator","gnome-builder","zed-editor","idea","clion","goland","phpstorm","rider","rustrover"])",
       R"(["github","gitlab","codepen","stackblitz"])", "", "1", "4", created_at},
      {"browser", "Browser", "1",
       R"(["chrome.exe","msedge.exe","firefox.exe","brave.exe","opera.exe","vivaldi.exe","Google Chrome",)"
       R"("Microsoft Edge","Firefox","Brave Browser","Opera","Vivaldi","Safari","Arc","chromium",)"
       R"("microsoft-edge","librewolf","epiphany","falkon","konqueror"])",
       "[]", "", "1", "5", created_at},
  };
  EXPECT_EQ(*rows, expected);
}

TEST(MigrationTest, OlderFilesReachTheLatestVersionKeepingTheirRows) {
  // Every earlier version, from 1 through 6, is upgraded in a fresh directory.
  for (int version = 1; version <= 6; ++version) {
    SCOPED_TRACE(version);
    TempDir dir;
    const auto path = dir / "Tamberly.db";
    {
      auto old = open_or_fail(path, first_migrations(static_cast<std::size_t>(version)));
      ASSERT_TRUE(old);
      // The file must really stop at the chosen version before it is upgraded.
      ASSERT_EQ(scalar<std::int64_t>(*old, "PRAGMA user_version"), version);
      insert_rows_up_to(*old, version);
    }
    LogCapture logs;
    auto database = open_or_fail(path);
    ASSERT_TRUE(database);
    EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), 7);
    expect_rows_up_to(*database, version);
    // Five categories must exist even when the file started before migration 4 created their
    // table.
    EXPECT_EQ(scalar<std::int64_t>(*database, "SELECT COUNT(*) FROM format_categories"), 5);
    // The search indexes cover the rows that were there before them, for long and short queries.
    if (version >= 2) {
      auto guard = database->lock();
      // "OUT" reaches "out" only through ASCII case folding, and "rig", "ri" and "g" are queries
      // of three, two and one characters; each must find exactly that one row.
      for (const std::string_view query : {"OUT", "rig", "ri", "g"}) {
        auto found = search_history_page(*guard, query, 0, 20);
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_EQ(found->total_count, 1u) << query;
      }
    }
    // The starting version is logged once, and it is the old file's version.
    EXPECT_EQ(logs.count("データベースバージョン: " + std::to_string(version) + " (マイグレーション数: 7)"), 1u);
    // Only the newer migrations are applied: starting at version 4, for example, gives 7 - 4 = 3
    // done lines.
    EXPECT_EQ(logs.count("を適用しました"), static_cast<std::size_t>(7 - version));
    // The migration the file already has is never announced again.
    EXPECT_EQ(logs.count("マイグレーション v00" + std::to_string(version) + " を適用"), 0u);
  }
}

TEST(MigrationTest, CurrentOrNewerFileRunsNoMigration) {
  TempDir dir;
  const auto path = dir / "Tamberly.db";
  // The first open creates the file at version 7.
  ASSERT_TRUE(open_or_fail(path));
  {
    LogCapture logs;
    ASSERT_TRUE(open_or_fail(path));
    EXPECT_EQ(logs.count("データベースバージョン: 7 (マイグレーション数: 7)"), 1u);
    EXPECT_EQ(logs.count("を適用"), 0u);
  }
  // A version of four digits keeps all of them in the messages, and a file from a newer program
  // version is left as it is.
  const MarkerMigration v1000(1000);
  auto list = first_migrations(7);
  list.push_back(&v1000);
  {
    LogCapture logs;
    ASSERT_TRUE(open_or_fail(path, list));
    // The version is written with all four digits instead of being cut to three.
    EXPECT_EQ(logs.count("マイグレーション v1000 を適用: マーカー"), 1u);
    EXPECT_EQ(logs.count("マイグレーション v1000 を適用しました"), 1u);
  }
  // The default list stops at 7, so a file at 1000 is newer than the program and must be opened
  // without running anything.
  LogCapture logs;
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);
  EXPECT_EQ(logs.count("を適用"), 0u);
  // The newer version stays as it was and is not lowered.
  EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), 1000);
}

TEST(MigrationTest, FailedMigrationRollsBackToThePreviousVersion) {
  TempDir dir;
  const auto path = dir / "Tamberly.db";
  const FailingMigration failing_v003(3);
  // Migrations 1 and 2, then the failing migration in slot 3.
  auto list = first_migrations(2);
  list.push_back(&failing_v003);

  // Database::open is called directly because this open is expected to fail.
  auto failed = Database::open(path, list);
  ASSERT_FALSE(failed);
  // The run error wraps the error of the migration, and SQLite's own message comes last.
  EXPECT_EQ(failed.error(),
            "マイグレーション実行に失敗: マイグレーション v003 の適用に失敗: no such table: missing_table");

  {
    // Reopened with only two migrations, so nothing runs and the file is seen as the failure left
    // it.
    auto database = open_or_fail(path, first_migrations(2));
    ASSERT_TRUE(database);
    EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), 2);
    // Nothing of the half-done change survives: neither its table nor its row.
    EXPECT_EQ(strings(*database, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"history", "settings"}));
    EXPECT_EQ(scalar<std::int64_t>(*database, "SELECT COUNT(*) FROM settings"), 0);
    // The rows written here must survive the later successful upgrade.
    insert_rows_up_to(*database, 2);
  }
  // The next start tries migration 3 again and goes on to the end.
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);
  EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), 7);
  expect_rows_up_to(*database, 2);
}

TEST(MigrationTest, NegativeUserVersionCannotBeOpened) {
  TempDir dir;
  const auto path = dir / "Tamberly.db";
  {
    auto database = open_or_fail(path);
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->lock()->execute_batch("PRAGMA user_version = -1"));
  }
  auto database = Database::open(path);
  ASSERT_FALSE(database);
  EXPECT_TRUE(database.error().starts_with("マイグレーション実行に失敗: ")) << database.error();
  // The error message names the bad version.
  EXPECT_NE(database.error().find("-1"), std::string::npos) << database.error();
}

TEST(MigrationTest, SeedNeverOverwritesExistingCategories) {
  TempDir dir;
  const auto path = dir / "Tamberly.db";
  {
    auto old = open_or_fail(path, first_migrations(3));
    ASSERT_TRUE(old);
    // The table and an email row with user values are created by hand at version 3, so migration 4
    // finds format_categories already present.
    ASSERT_TRUE(old->lock()->execute_batch(
        "CREATE TABLE format_categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, "
        "process_patterns TEXT NOT NULL DEFAULT '[]', browser_keywords TEXT NOT NULL DEFAULT '[]', "
        "format_prompt TEXT NOT NULL DEFAULT '', overrides TEXT, sort_order INTEGER NOT NULL DEFAULT 0, "
        "created_at TEXT NOT NULL);"
        "INSERT INTO format_categories (id, name, enabled, format_prompt, sort_order, created_at) "
        "VALUES ('email', 'My mail', 0, 'be formal', 9, '2020-01-01T00:00:00Z');"));
  }
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);
  // The email row keeps every value the user set.
  EXPECT_EQ(strings(*database,
                    "SELECT name || '|' || enabled || '|' || format_prompt || '|' || sort_order FROM "
                    "format_categories WHERE id = 'email'"),
            std::vector<std::string>{"My mail|0|be formal|9"});
  // The other four categories are added next to it, for five in all.
  EXPECT_EQ(scalar<std::int64_t>(*database, "SELECT COUNT(*) FROM format_categories"), 5);
}

// A file of the program before the built-in categories knew Linux process names: the five as
// that program seeded them, then changed by its user.
TEST(MigrationTest, LinuxProcessNamesReachOnlyTheBuiltInListsTheUserLeftAlone) {
  // The process lists as the program shipped them before migration 7.
  const std::map<std::string, std::string> shipped_before = {
      {"email", R"(["outlook.exe","thunderbird.exe","Microsoft Outlook","Thunderbird","Mail"])"},
      {"chat", R"(["slack.exe","teams.exe","discord.exe","line.exe","zoom.exe","wechat.exe","Slack",)"
               R"("Microsoft Teams","Discord","LINE","zoom.us","WeChat"])"},
      {"notes", R"(["notepad.exe","notepad++.exe","obsidian.exe","notion.exe","onenote.exe","winword.exe",)"
                R"("wordpad.exe","Obsidian","Notion","Microsoft OneNote","Microsoft Word","TextEdit","Notes"])"},
      {"code", R"(["code.exe","cursor.exe","devenv.exe","idea64.exe","pycharm64.exe","webstorm64.exe",)"
               R"("powershell.exe","windowsterminal.exe","cmd.exe","Code","Cursor","Xcode","IntelliJ IDEA",)"
               R"("PyCharm","WebStorm","Terminal","iTerm2"])"},
      {"browser", R"(["chrome.exe","msedge.exe","firefox.exe","brave.exe","opera.exe","vivaldi.exe",)"
                  R"("Google Chrome","Microsoft Edge","Firefox","Brave Browser","Opera","Vivaldi","Safari","Arc"])"},
  };
  const std::string users_chat_list = R"(["slack.exe","Slack","my-chat"])";
  // Maps each category id to its process_patterns text. A failed query leaves the map empty.
  const auto patterns_of = [](Database& database) {
    std::map<std::string, std::string> lists;
    auto guard = database.lock();
    auto rows = guard->query("SELECT id, process_patterns FROM format_categories", {}, [](const Row& row) {
      return std::pair{row.get<std::string>(0), row.get<std::string>(1)};
    });
    EXPECT_TRUE(rows);
    if (rows) lists.insert(rows->begin(), rows->end());
    return lists;
  };

  TempDir dir;
  const auto path = dir / "Tamberly.db";
  {
    // The file stops at version 6, just before the migration that adds the Linux names.
    auto old = open_or_fail(path, first_migrations(6));
    ASSERT_TRUE(old);
    auto guard = old->lock();
    for (const auto& [id, list] : shipped_before) {
      // The lists are set back to their old shipped text, as that program would have seeded them.
      ASSERT_TRUE(guard->execute("UPDATE format_categories SET process_patterns = ?1 WHERE id = ?2", {list, id}));
    }
    // Chat: the user edited its list. Email: everything but its list. Notes: deleted.
    ASSERT_TRUE(
        guard->execute("UPDATE format_categories SET process_patterns = ?1 WHERE id = 'chat'", {users_chat_list}));
    ASSERT_TRUE(guard->execute_batch(
        "UPDATE format_categories SET name = 'Mail', enabled = 0, format_prompt = 'be formal', sort_order = 9 "
        "WHERE id = 'email';"
        "DELETE FROM format_categories WHERE id = 'notes';"));
  }
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);
  // A new in-memory database gives the lists a freshly created file gets today.
  auto fresh = open_or_fail(":memory:");
  ASSERT_TRUE(fresh);
  const auto migrated = patterns_of(*database);
  const auto shipped_now = patterns_of(*fresh);

  // A list the user left alone is now the one a new file gets, the Linux names included.
  for (const std::string id : {"email", "code", "browser"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(migrated.contains(id));
    EXPECT_EQ(migrated.at(id), shipped_now.at(id));
    EXPECT_NE(migrated.at(id), shipped_before.at(id));
  }
  // The Linux names follow straight after the last old entry of the code list.
  EXPECT_NE(migrated.at("code").find(R"("iTerm2","codium","konsole",)"), std::string::npos) << migrated.at("code");
  // A list the user changed is left exactly as written.
  EXPECT_EQ(migrated.at("chat"), users_chat_list);
  // A deleted category is not brought back.
  EXPECT_FALSE(migrated.contains("notes"));
  // Migration 7 touches only process_patterns, so the user's other email values stay.
  EXPECT_EQ(strings(*database,
                    "SELECT name || '|' || enabled || '|' || format_prompt || '|' || sort_order FROM "
                    "format_categories WHERE id = 'email'"),
            std::vector<std::string>{"Mail|0|be formal|9"});

  // Going back takes exactly the added names away again.
  {
    auto guard = database->lock();
    // Index 6 of the zero-based list is migration 7.
    ASSERT_TRUE(all_migrations()[6]->down(*guard));
  }
  const auto reverted = patterns_of(*database);
  // Undoing restores exactly the earlier shipped lists, and the user's chat list again stays as it
  // was.
  for (const std::string id : {"email", "code", "browser"}) EXPECT_EQ(reverted.at(id), shipped_before.at(id)) << id;
  EXPECT_EQ(reverted.at("chat"), users_chat_list);
}

TEST(MigrationTest, DownReversesEveryMigration) {
  auto database = open_or_fail(":memory:");
  ASSERT_TRUE(database);
  auto guard = database->lock();
  const auto migrations = all_migrations();
  // Running each down in reverse order lets every migration undo its own change after all later
  // changes are already gone.
  for (auto it = migrations.rbegin(); it != migrations.rend(); ++it) ASSERT_TRUE((*it)->down(*guard));
  auto left =
      guard->query("SELECT name FROM sqlite_master", {}, [](const Row& row) { return row.get<std::string>(0); });
  ASSERT_TRUE(left);
  // After all downs the schema holds nothing: no table, index or other object is left.
  EXPECT_TRUE(left->empty());
}

}  // namespace
}  // namespace tamberly::db
