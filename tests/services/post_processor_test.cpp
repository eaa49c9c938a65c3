/*
 * Tests transcript post-processing. apply_user_dictionary replaces readings with their displays.
 * post_process_transcript, only in "offline" mode, drops any transcript containing a phrase from a
 * per-language list loaded through a ResourceResolver, then applies the database's dictionary
 * entries. The PostProcessTranscript fixture keeps one temporary directory holding both the
 * database file and resources/hallucination_phrases.json. Tests rewrite or delete that file per
 * case, and run() resolves relative resource paths under the directory. Assertions compare exact
 * log levels, targets and message texts, so those texts are part of what is tested.
 */
#include "services/post_processor.h"

#include "../db/db_test_util.h"
#include "db/dictionary_repo.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace tamberly::services {
namespace {

using tamberly::testing::LogCapture;
using tamberly::testing::TempDir;

// Builds an entry from just the two texts; every other field keeps its default.
models::UserDictionaryEntry entry(std::string reading, std::string display) {
  return models::UserDictionaryEntry{.reading = std::move(reading), .display = std::move(display)};
}

TEST(PostProcessDictionary, ReplacesLeftToRightWithoutOverlapsOrRescans) {
  struct Row {
    std::string_view text;
    std::vector<models::UserDictionaryEntry> entries;
    std::string_view expected;
  };
  // Worked case: "aaa" with aa→b matches at 0 and scanning resumes at 2, so the overlapping match
  // at 1 is never taken and the result is "ba". Entries run in list order over the previous
  // output. Matching is case-sensitive ("API" stays). An entry with an empty reading is passed
  // over rather than matching everywhere.
  const Row rows[] = {
      {"aaa", {entry("aa", "b")}, "ba"},
      {"aaaa", {entry("aa", "b")}, "bb"},
      {"A", {entry("A", "B"), entry("B", "C")}, "C"},  // the older entry's output feeds the newer one
      {"A", {entry("B", "C"), entry("A", "B")}, "B"},  // created the other way round: no chain
      {"a", {entry("a", "aa")}, "aa"},                 // the inserted text is not searched again
      {"API と api", {entry("api", "エーピーアイ")}, "API と エーピーアイ"},
      {"てんばりー", {entry("", "X"), entry("てんばりー", "Tamberly")}, "Tamberly"},
      {"えーと、会議", {entry("えーと、", "")}, "会議"},  // an empty display deletes
      {"変わらない", {}, "変わらない"},
  };
  for (const Row& row : rows) {
    // Tags failures with the row's input so a failing row can be identified.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(apply_user_dictionary(row.text, row.entries), row.expected);
  }
}

class PostProcessTranscript : public ::testing::Test {
 protected:
  // dir_ is declared before database_, so the directory exists before the database opens inside
  // it. Destruction runs in reverse, closing the database before the directory is removed.
  PostProcessTranscript() : database_(db::testing::open_or_fail(dir_ / "Tamberly.db")) {
    // Default phrase lists for "ja" and "en", used by every test that does not rewrite them.
    write_phrases(R"({"ja": ["ご視聴ありがとうございました"], "en": ["Thanks for watching"]})");
  }

  void write_phrases(std::string_view content) {
    std::filesystem::create_directories(dir_ / "resources");
    // Truncating binary write leaves exactly the given bytes, so an empty content yields a truly
    // empty file.
    std::ofstream(dir_ / "resources/hallucination_phrases.json", std::ios::binary | std::ios::trunc) << content;
  }

  void remove_phrases() { std::filesystem::remove(dir_ / "resources/hallucination_phrases.json"); }

  void add_entry(std::string_view reading, std::string_view display) {
    auto guard = database_->lock();
    ASSERT_TRUE(db::insert_dictionary_entry(*guard, reading, display));
  }

  std::string run(std::string_view raw, std::string_view mode, std::string_view language = "ja") {
    // The resolver never fails; it joins each relative path onto the temporary root, captured by
    // value.
    const ResourceResolver resolve = [root = dir_.path()](const std::filesystem::path& relative) {
      return std::expected<std::filesystem::path, std::string>(root / relative);
    };
    // The dictionary is reloaded on every run, so entries added by add_entry between runs are
    // seen.
    return post_process_transcript(dictionary(), resolve, raw, mode, language);
  }

  // The dictionary as a dictation reads it before its stop.
  db::DbResult<std::vector<models::UserDictionaryEntry>> dictionary() {
    auto guard = database_->lock();
    return db::load_dictionary_entries(*guard);
  }
  db::Database& database() { return *database_; }

 private:
  TempDir dir_;
  std::unique_ptr<db::Database> database_;
};

TEST_F(PostProcessTranscript, OfflineHitDropsTheWholeTranscript) {
  LogCapture logs;
  // A phrase anywhere in the text, with other words or blanks around it, empties the whole
  // transcript.
  EXPECT_EQ(run("今日は ご視聴ありがとうございました また", "offline"), "");
  EXPECT_EQ(run("  ご視聴ありがとうございました\n", "offline"), "");
  EXPECT_EQ(
      logs.count(spdlog::level::info, "幻覚フレーズを検出しました（フレーズマッチング）: ご視聴ありがとうございました"),
      1U);
  // The same words in a language whose list lacks them pass unchanged, blanks included.
  EXPECT_EQ(run(" ご視聴ありがとうございました ", "offline", "en"), " ご視聴ありがとうございました ");
}

TEST_F(PostProcessTranscript, OnlineTranscriptsAreNeverFiltered) {
  LogCapture logs;
  // Only the exact lowercase "offline" enables filtering; "Offline" and "" behave like "online".
  for (const char* mode : {"online", "Offline", ""}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(run("ご視聴ありがとうございました", mode), "ご視聴ありがとうございました");
  }
  EXPECT_FALSE(logs.contains("HallucinationFilter"));  // not even loaded
  EXPECT_FALSE(logs.contains("幻覚フレーズ"));
}

TEST_F(PostProcessTranscript, AMissingOrBrokenPhraseFileWarnsOnceAndFiltersNothing) {
  struct Row {
    std::optional<std::string_view> content;  // nothing: no file
    std::string_view reason;
  };
  // A missing file, unparsable or empty JSON, and a language mapped to a string instead of an
  // array all fail. Only the reason prefix is compared because error details follow it.
  const Row rows[] = {
      {std::nullopt, "hallucination_phrases.json の読み込みに失敗: "},
      {"{ broken", "JSONパースに失敗: "},
      {"", "JSONパースに失敗: "},
      {R"({"ja": "ご視聴ありがとうございました"})", "JSONパースに失敗: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content.value_or("(no file)"));
    if (row.content) {
      write_phrases(*row.content);
    } else {
      remove_phrases();
    }
    // Capture starts after the file is prepared, so each row counts only its own warnings.
    LogCapture logs;
    EXPECT_EQ(run("ご視聴ありがとうございました", "offline"), "ご視聴ありがとうございました");
    std::size_t warnings = 0;
    for (const auto& record : logs.records()) {
      if (record.level != spdlog::level::warn) continue;
      ++warnings;
      // The warning is logged under the coordinator target, not the default one.
      EXPECT_EQ(record.target, "tamberly::coordinator");
      EXPECT_TRUE(
          record.message.starts_with("HallucinationFilterの初期化に失敗（スキップ）: " + std::string(row.reason)))
          << record.message;
    }
    EXPECT_EQ(warnings, 1U);
  }
}

TEST_F(PostProcessTranscript, AnUnresolvablePhraseFileWarnsOnceAndFiltersNothing) {
  LogCapture logs;
  const ResourceResolver unresolvable = [](const std::filesystem::path&) {
    // The resolver's error text ends up appended to the warning message.
    return std::expected<std::filesystem::path, std::string>(std::unexpected("no resources"));
  };
  EXPECT_EQ(post_process_transcript(dictionary(), unresolvable, "ご視聴ありがとうございました", "offline", "ja"),
            "ご視聴ありがとうございました");
  EXPECT_EQ(
      logs.count(
          spdlog::level::warn,
          "HallucinationFilterの初期化に失敗（スキップ）: hallucination_phrases.json のパス解決に失敗: no resources"),
      1U);
}

TEST_F(PostProcessTranscript, TheDictionaryAppliesInCreationOrderAfterTheFilter) {
  // Insertion order is creation order, so A→B is applied before B→C and chains to "C".
  add_entry("A", "B");
  add_entry("B", "C");
  add_entry("てんばりー", "Tamberly");
  EXPECT_EQ(run("A と てんばりー", "online"), "C と Tamberly");
  EXPECT_EQ(run("A ご視聴ありがとうございました", "offline"), "");  // filtered first, nothing left to replace
}

TEST_F(PostProcessTranscript, AnEmptyDictionaryChangesNothingAndLogsNothing) {
  LogCapture logs;
  EXPECT_EQ(run(" 話した通り ", "online"), " 話した通り ");
  // Online mode with no entries produces no log records at all.
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(PostProcessTranscript, AnUnreadableDictionaryIsSkippedWithAWarning) {
  {
    auto guard = database().lock();
    // Without the table the dictionary load fails. The transcript passes unchanged, and the
    // database error text ends the warning.
    ASSERT_TRUE(guard->execute_batch("DROP TABLE user_dictionary"));
  }
  LogCapture logs;
  EXPECT_EQ(run("そのまま", "online"), "そのまま");
  EXPECT_EQ(logs.count(spdlog::level::warn,
                       "辞書エントリの取得に失敗しました（置換スキップ）: no such table: user_dictionary"),
            1U);
}

}  // namespace
}  // namespace tamberly::services
