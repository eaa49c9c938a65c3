/*
 * Tests CSV export and import of the user dictionary against a per-test database. Export writes a
 * UTF-8 byte order mark and a header, and quotes only the fields that need it. Import reads lines
 * back, skips malformed or over-long ones and counts lines against a limit. A mode then decides
 * what happens to readings already stored. The fixture's helpers wrap the dictionary commands so
 * each test can seed entries, read the stored pairs back in list order and compare whole texts.
 */
#include "commands/dictionary_csv.h"
#include "commands/dictionary_commands.h"
#include "log_capture.h"
#include "user_data_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tamberly::commands {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using testing::repeat;

class DictionaryCsv : public testing::UserDataTest {
 protected:
  void add(const std::string& reading, const std::string& display) {
    ASSERT_TRUE(add_dictionary_entry(database(), {reading, display}));
  }
  // Returns stored entries in the order list_dictionary gives them; on a listing error the failure
  // is recorded and an empty list is returned, so the caller's comparison fails as well.
  Pairs pairs() {
    Pairs out;
    const auto entries = list_dictionary(database());
    EXPECT_TRUE(entries) << entries.error();
    if (!entries) return out;
    for (const auto& entry : *entries) out.emplace_back(entry.reading, entry.display);
    return out;
  }
  // On an export error the failure is recorded and an empty string comes back instead of the text.
  std::string exported() {
    auto text = export_dictionary_csv(database());
    EXPECT_TRUE(text) << text.error();
    return text ? *text : "";
  }
  // The mode defaults to "skip"; import hands the text and mode to import_dictionary_csv
  // unchanged.
  std::expected<std::vector<models::UserDictionaryEntry>, std::string> import(const std::string& csv,
                                                                              const std::string& mode = "skip") {
    return import_dictionary_csv(database(), {csv, mode});
  }
};

TEST_F(DictionaryCsv, ExportThenImportRestoresEveryEntryExactly) {
  // Each entry covers one quoting case: a comma, doubled quotes, leading and trailing blanks
  // including an ideographic space, LF and CRLF line breaks, a comma or quote inside the reading,
  // and a lone carriage return.
  const Pairs entries = {
      {"たんばりー", "Tamberly"},
      {"かんま", "a, b, c"},
      {"\"いんよう\"", "say \"hi\""},
      {"  まえうしろ\u3000", " blanks kept "},
      {"かいぎょう", "line one\nline two\r\nline three"},
      {"a,b", "comma in the reading"},
      {"mid\"quote", "x"},
      {"きゃりっじ", "a\rb"},
  };
  for (const auto& [reading, display] : entries) add(reading, display);
  const std::string text = exported();
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBFreading,display\n"));
  EXPECT_NE(text.find("\"line one\nline two\r\nline three\""), std::string::npos);
  // A lone CR can stay unquoted because import does not treat CR by itself as a line end (see the
  // "CR alone is one line" case below).
  EXPECT_NE(text.find("\nきゃりっじ,a\rb\n"), std::string::npos) << "a carriage return alone is not quoted";
  EXPECT_NE(text.find("\"a, b, c\""), std::string::npos);
  EXPECT_NE(text.find("\"say \"\"hi\"\"\""), std::string::npos);
  EXPECT_NE(text.find("\nたんばりー,Tamberly\n"), std::string::npos) << "plain fields stay unquoted";

  ASSERT_TRUE(clear_dictionary(database()));
  auto imported = import(text);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->size(), entries.size());
  EXPECT_EQ(pairs(), entries);
  // Re-exporting yields the same bytes, so the round trip keeps both the content and the order of
  // the entries.
  EXPECT_EQ(exported(), text);
}

TEST_F(DictionaryCsv, EmptyDictionaryExportsTheMarkAndTheHeader) {
  // The empty export is three byte order mark bytes plus the 16 characters of "reading,display\n",
  // which gives the 19 checked next.
  EXPECT_EQ(exported(), "\xEF\xBB\xBFreading,display\n");
  EXPECT_EQ(exported().size(), 19u);
}

TEST_F(DictionaryCsv, ImportReadsLinesLikeTheExportAndSkipsMalformedOnes) {
  const struct {
    std::string what;
    std::string csv;
    Pairs expected;
  } cases[] = {
      {"LF with BOM", "\xEF\xBB\xBFreading,display\nあ,亜\nい,伊\n", {{"あ", "亜"}, {"い", "伊"}}},
      {"CRLF without BOM", "reading,display\r\nあ,亜\r\nい,伊", {{"あ", "亜"}, {"い", "伊"}}},
      {"CR alone is one line", "reading,display\rあ,亜\rい,伊\r", {}},
      {"first line is always the header", "あ,亜\nい,伊\n", {{"い", "伊"}}},
      {"empty text", "", {}},
      {"display keeps later commas, fields are trimmed", "h\n  さん ,\t1, 2, 3\u3000\n", {{"さん", "1, 2, 3"}}},
      {"no comma, empty fields, blank lines", "h\nnocomma\n ,x\ny, \n\n   \nok,fine\n", {{"ok", "fine"}}},
      {"a comma only on a later line belongs to that line", "h\nno comma here\nok,fine\nlast line", {{"ok", "fine"}}},
      {"unquoted quotes are ordinary", "h\nsa\"y,he said \"hi\" twice\n", {{"sa\"y", "he said \"hi\" twice"}}},
      {"a quote never closed is ordinary", "h\n\"abc,def\nx,\"y\n", {{"\"abc", "def"}, {"x", "\"y"}}},
      {"text after a closing quote makes it ordinary", "h\n\"a\"b,c\nd,\"e\",f\n", {{"\"a\"b", "c"}, {"d", "\"e\",f"}}},
      {"blanks around quoted fields, CRLF", "h\r\n \"a,b\" ,\t\"c\"\"d\" \r\n", {{"a,b", "c\"d"}}},
  };
  for (const auto& [what, csv, expected] : cases) {
    SCOPED_TRACE(what);
    // Clearing before each case makes the expected list exactly what that case's text imports.
    ASSERT_TRUE(clear_dictionary(database()));
    auto imported = import(csv);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(pairs(), expected);
  }
}

TEST_F(DictionaryCsv, LimitsOnLinesAndFieldLength) {
  tamberly::testing::LogCapture logs;
  std::string csv = "reading,display\n" + repeat("x", 257) + ",too long\n" + repeat("あ", 256) + ",256 chars\n";
  for (int i = 3; i < 10'000; ++i) csv += "r" + std::to_string(i) + ",d\n\n";  // blank lines do not count
  csv += "last,counted\nbeyond,the limit\n";
  auto imported = import(csv);
  ASSERT_TRUE(imported) << imported.error();
  const auto stored = pairs();
  // 9,999 rows are stored: the 256-character row, 9,997 r rows and "last".
  EXPECT_EQ(stored.size(), 9'999u);
  EXPECT_EQ(stored.front(), (std::pair<std::string, std::string>{repeat("あ", 256), "256 chars"}));
  EXPECT_EQ(stored.back(), (std::pair<std::string, std::string>{"last", "counted"}));
  EXPECT_EQ(logs.count("インポート上限(10000行)を超えたため、残りの行をスキップします"), 1u);
  // Each skipped over-long field is logged once, with its text.
  EXPECT_EQ(logs.count("フィールドが256文字を超えるためスキップ: " + repeat("x", 257)), 1u);
}

TEST_F(DictionaryCsv, ModesDecideWhatHappensToReadingsAlreadyThere) {
  add("あ", "old 1");
  add("あ", "old 2");
  add("い", "kept");
  // "う" appears twice, so the modes also decide what a later row of the same import does to an
  // earlier one.
  const std::string csv = "h\nあ,new\nう,first\nう,second\n";

  auto skipped = import(csv, "skip");
  ASSERT_TRUE(skipped);
  // In skip mode, "あ" is already stored and the second "う" finds the first one just imported, so
  // only one row goes in.
  EXPECT_EQ(skipped->size(), 1u);
  EXPECT_EQ(pairs(), (Pairs{{"あ", "old 1"}, {"あ", "old 2"}, {"い", "kept"}, {"う", "first"}}));

  auto overwritten = import(csv, "overwrite");
  ASSERT_TRUE(overwritten);
  EXPECT_EQ(overwritten->size(), 3u);
  // In overwrite mode, both old "あ" rows are removed and so is the earlier "う". The rewritten
  // readings come after "い", and the import reports all three rows it inserted.
  EXPECT_EQ(pairs(), (Pairs{{"い", "kept"}, {"あ", "new"}, {"う", "second"}}));

  // The mode is matched exactly: a different case, an empty mode or any other word is refused with
  // the mode quoted in the error.
  for (const std::string mode : {"Skip", "", "replace"}) {
    const auto refused = import(csv, mode);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "無効なインポートモード: " + mode);
  }
}

TEST_F(DictionaryCsv, FailedImportLeavesTheDictionaryAsItWas) {
  add("あ", "old");
  add("う", "old too");
  const Pairs before = pairs();
  // A database failure on the last row rolls back the rows before it, the deletions of overwritten
  // readings included.
  sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON user_dictionary WHEN NEW.reading = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  // In both modes the trigger aborts the last insert and the whole import is undone, including the
  // deletions of overwritten readings.
  for (const std::string mode : {"overwrite", "skip"}) {
    SCOPED_TRACE(mode);
    const auto failed = import("h\nあ,new\nう,x\nえ,y\nbad,z\n", mode);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "refused by test");
    EXPECT_EQ(pairs(), before);
  }
}

}  // namespace
}  // namespace tamberly::commands
