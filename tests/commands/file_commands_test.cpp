/*
 * Tests save_text_file, which asks a save dialog for a path and writes the given text there.
 * ChosenPathDialog answers a fixed path or a cancel and records every request, so a test can check
 * the default name, filter and extensions it was shown. The byte and folder helpers let each test
 * check that the target holds exactly the given bytes and that no other entry appears beside it.
 * The cases cover cancelling, overwriting, failures that carry the system's reason, and saving
 * through a symbolic link.
 */
#include "commands/file_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "test_env.h"

namespace tamberly::commands {
namespace {

namespace fs = std::filesystem;

// Answers the path the test chose (or a cancel) and keeps what it was asked.
class ChosenPathDialog final : public platform::IFileSaveDialog {
 public:
  explicit ChosenPathDialog(std::optional<fs::path> chosen) : chosen_(std::move(chosen)) {}
  // Records the request before answering, so a test can check how many times the dialog was asked
  // and with what.
  std::optional<fs::path> choose_path(const platform::SaveDialogRequest& request) override {
    asked.push_back(request);
    return chosen_;
  }
  std::vector<platform::SaveDialogRequest> asked;

 private:
  std::optional<fs::path> chosen_;
};

// Reads in binary mode so a byte-order mark and CRLF compare unchanged; a file that cannot be
// opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the save runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A set makes the result independent of the directory's iteration order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Default name, text starting with a byte-order mark, filter name and extensions, in the order the
// dialog checks below expect them.
const SaveTextFileArgs kCsvExport{"Tamberly_dictionary.csv", "\xEF\xBB\xBFreading,display\n", "CSV", {"csv"}};

TEST(SaveTextFile, CancellingTheDialogAnswersFalseAndWritesNothing) {
  testing::TempDir dir;
  ChosenPathDialog dialog(std::nullopt);
  const auto saved = save_text_file(dialog, kCsvExport);
  // The outer result is the error channel; the inner false means the user cancelled, which is not
  // an error.
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(*saved);
  EXPECT_TRUE(names_in(dir.path()).empty());
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].default_name, "Tamberly_dictionary.csv");
  EXPECT_EQ(dialog.asked[0].filter_name, "CSV");
  EXPECT_EQ(dialog.asked[0].extensions, std::vector<std::string>{"csv"});
}

TEST(SaveTextFile, WritesTheTextByteForByteInPlaceOfWhatWasThere) {
  const struct {
    std::string what;
    std::optional<std::string> before;
    std::string content;
  } cases[] = {
      {"a longer file loses its old tail", std::string(4096, 'x'), "short"},
      {"empty text gives an empty file", std::nullopt, ""},
      {"Japanese, byte-order mark and CRLF kept as given", std::nullopt, "\xEF\xBB\xBF読み,表記\r\nか,\"a\"\n"},
      {"no mark is added", "old", "たんばりー"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, so a file left by an earlier case cannot hide a stray one.
    testing::TempDir dir;
    const fs::path target = dir / "out.csv";
    if (c.before) write_bytes(target, *c.before);
    ChosenPathDialog dialog(target);
    const auto saved = save_text_file(dialog, {"out.csv", c.content, "CSV", {"csv"}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(*saved);
    EXPECT_EQ(file_bytes(target), c.content);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.csv"}) << "nothing is left beside the file";
  }
}

TEST(SaveTextFile, AFailureAnswersTheSystemsReasonAndLeavesEverythingAsItWas) {
  testing::TempDir dir;
  write_bytes(dir / "plain-file", "keep me");
  fs::create_directory(dir / "a-folder");
  const struct {
    fs::path target;
    std::string error;
  } cases[] = {
      {dir / "missing-folder" / "out.csv", "ファイル保存に失敗: No such file or directory"},
      {dir / "plain-file" / "out.csv", "ファイル保存に失敗: Not a directory"},
      {dir / "a-folder", "ファイル保存に失敗: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    ChosenPathDialog dialog(c.target);
    const auto saved = save_text_file(dialog, kCsvExport);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    // After every failure the folder holds only the two prepared entries, and the folder and file
    // are untouched.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"plain-file", "a-folder"}));
    EXPECT_TRUE(names_in(dir / "a-folder").empty());
    EXPECT_EQ(file_bytes(dir / "plain-file"), "keep me");
  }
}

TEST(SaveTextFile, AReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
  testing::TempDir dir;
  const fs::path file = dir / "dictionary.csv";
  write_bytes(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const fs::path link = dir / "link.csv";
  fs::create_symlink(file, link);

  ChosenPathDialog dialog(link);
  const auto saved = save_text_file(dialog, {"link.csv", "new", "CSV", {"csv"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_bytes(file), "new");
  // Masking with perms::all drops the type bits, so the comparison is exactly mode 0640, which the
  // replaced file must keep.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace tamberly::commands
