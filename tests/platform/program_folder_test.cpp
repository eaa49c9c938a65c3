/*
 * Builds an installed program folder in a per-test temporary root, with marker, executable and an
 * old resource, then hands replace_program_folder tar.gz packages built by make_tar_gz. A complete
 * package must replace the folder's whole contents and leave nothing beside it. A damaged package,
 * one without the program, or one whose paths, symlinks or hard links reach outside must be
 * refused with a matching error, leaving the old folder and its neighbours untouched. A folder
 * lacking the marker must not be replaced at all.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_archive.h"

namespace tamberly::platform {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::make_tar_gz;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ProgramFolderUpdate : public ::testing::Test {
 protected:
  // The pid and test name keep concurrent runs and tests apart; remove_all clears what an aborted
  // run left.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("program-folder-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    folder_ = root_ / "tamberly";
    write_text(folder_ / kProgramFolderMarker, "");
    write_text(folder_ / kProgramExecutable, "old program");
    write_text(folder_ / "resources" / "old.json", "{}");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Everything in the parent folder besides the program folder (left-over staging folders).
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      if (entry.path() != folder_) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  void expect_old_folder_intact() const {
    EXPECT_EQ(read_text(folder_ / kProgramExecutable), "old program");
    EXPECT_TRUE(fs::exists(folder_ / "resources" / "old.json"));
    EXPECT_TRUE(strays().empty());
  }

  fs::path root_;
  fs::path folder_;
};

// The fourth field is a symlink target, so reading libhelper.so.1 must give the text of
// libhelper.so.1.2. The third field is the mode, and 0755 is checked as owner-executable after the
// swap.
const std::vector<ArchiveEntry> kNewFolder = {
    {kProgramFolderMarker, ""},
    {kProgramExecutable, "new program", 0755},
    {"resources/sounds/start.mp3", "sound"},
    {"libhelper.so.1", "", 0644, "libhelper.so.1.2"},
    {"libhelper.so.1.2", "library"},
};

TEST_F(ProgramFolderUpdate, SwapsInTheNewFolderAndRemovesTheOld) {
  const std::string package = make_tar_gz(kNewFolder);
  ASSERT_TRUE(replace_program_folder(folder_, bytes_of(package)));

  EXPECT_EQ(read_text(folder_ / kProgramExecutable), "new program");
  EXPECT_TRUE((fs::status(folder_ / kProgramExecutable).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(read_text(folder_ / "resources" / "sounds" / "start.mp3"), "sound");
  EXPECT_EQ(read_text(folder_ / "libhelper.so.1"), "library");
  EXPECT_FALSE(fs::exists(folder_ / "resources" / "old.json"));
  EXPECT_TRUE(strays().empty());
}

TEST_F(ProgramFolderUpdate, ARefusedOrInterruptedInstallLeavesTheOldFolderWorking) {
  // Broken off in the middle of a large file, after the first entries were unpacked.
  std::string noise(400'000, '\0');
  std::uint32_t state = 12345;
  // A fixed-seed linear congruential sequence, taking the top byte of each state, gives data that
  // does not compress away. Cutting the package to three quarters then falls inside this entry's
  // data.
  for (auto& byte : noise) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  auto entries = kNewFolder;
  entries.push_back({"resources/models/large.onnx", noise});
  std::string truncated = make_tar_gz(entries);
  truncated.resize(truncated.size() * 3 / 4);
  struct Case {
    const char* what;
    std::string package;
    const char* error;
  };
  const Case cases[] = {
      {"interrupted (truncated) package", truncated, "damaged"},
      {"not an archive", "just some bytes", "damaged"},
      {"no program in it", make_tar_gz({{kProgramFolderMarker, ""}}), "not a program folder"},
      {"path leaving the folder", make_tar_gz({{"../escaped", "x"}, {kProgramExecutable, "p"}}), "outside"},
      {"absolute path", make_tar_gz({{"/tmp/escaped-by-update-test", "x"}}), "outside"},
      {"link leaving the folder", make_tar_gz({{"lib", "", 0644, "/etc"}}), "link leaving"},
  };
  // Each refusal is followed by a check that the old files are still there and nothing was left
  // beside the folder.
  for (const auto& item : cases) {
    const auto result = replace_program_folder(folder_, bytes_of(item.package));
    ASSERT_FALSE(result) << item.what;
    EXPECT_NE(result.error().find(item.error), std::string::npos) << item.what << ": " << result.error();
    expect_old_folder_intact();
  }
  // Neither escape target named by the cases may have been created.
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists("/tmp/escaped-by-update-test"));
}

// Links an earlier entry made must not carry a later one out of the new folder, however they chain,
// and a hard link must not share the inode of a file outside it.
TEST_F(ProgramFolderUpdate, LinkChainsAndHardLinksCannotReachBesideTheProgramFolder) {
  // A file beside the program folder that hostile links try to reach.
  const fs::path victim = root_ / "VICTIM";
  write_text(victim, "a neighbour's file");
  // Each package is a whole program folder besides its hostile entries: only they can refuse it.
  const auto with = [](std::vector<ArchiveEntry> tail) {
    auto entries = kNewFolder;
    entries.insert(entries.end(), tail.begin(), tail.end());
    return entries;
  };
  // Resolved in order, d/up points back to the new folder's top. d/up/e is made through it, so it
  // lands at the top with target "..", which is the folder that holds the new folder. Whatever is
  // written under d/up/e would therefore land beside it.
  const std::vector<ArchiveEntry> chain = {{"d/", ""}, {"d/up", "", 0777, ".."}, {"d/up/e", "", 0777, ".."}};
  const auto with_chain = [&](ArchiveEntry last) {
    auto entries = chain;
    entries.push_back(std::move(last));
    return with(entries);
  };
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {"a file written through the chain", with_chain({"d/up/e/FILE", "escaped"}), "through symlink"},
      {"a hard link through the chain", with_chain({"HARD", "", 0644, "", "d/up/e/VICTIM"}), "through symlink"},
      {"a link out through a link, then a hard link through it",
       with({{"d/", ""}, {"d/up", "", 0777, ".."}, {"e", "", 0777, "d/up/.."}, {"HARD", "", 0644, "", "e/VICTIM"}}),
       "hard link to a file outside"},
      {"a link out through a link", with({{"d/", ""}, {"d/up", "", 0777, ".."}, {"out", "", 0777, "d/up/.."}}),
       "link leaving its folder: out"},
      {"a hard link by \"..\"", with({{"HARD", "", 0644, "", "../VICTIM"}}), "hard link to a file outside"},
      {"a hard link by an absolute path", with({{"HARD", "", 0644, "", victim.string()}}),
       "hard link to a file outside"},
  };
  // For every case, the old folder must remain, only VICTIM may stand beside it, and its text must
  // be unchanged.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    const auto result = replace_program_folder(folder_, bytes_of(make_tar_gz(item.entries)));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(item.error), std::string::npos) << result.error();
    EXPECT_EQ(read_text(folder_ / kProgramExecutable), "old program");
    EXPECT_TRUE(fs::exists(folder_ / "resources" / "old.json"));
    EXPECT_EQ(strays(), std::vector<std::string>{"VICTIM"}) << "nothing is written beside the program folder";
    EXPECT_EQ(read_text(victim), "a neighbour's file");
  }

  // A hard link between two files of the package is kept.
  auto linked = kNewFolder;
  // The fifth field is a hard link target, here a file inside the package; the link count of 2
  // shows that the two share one inode.
  linked.push_back({"resources/copy.mp3", "", 0644, "", "resources/sounds/start.mp3"});
  ASSERT_TRUE(replace_program_folder(folder_, bytes_of(make_tar_gz(linked))));
  EXPECT_EQ(read_text(folder_ / "resources" / "copy.mp3"), "sound");
  EXPECT_EQ(fs::hard_link_count(folder_ / "resources" / "copy.mp3"), 2u);
}

TEST_F(ProgramFolderUpdate, RefusesAFolderThatIsNoInstalledProgramFolder) {
  // A build tree or any other folder: never replaced.
  fs::remove(folder_ / kProgramFolderMarker);
  const auto result = replace_program_folder(folder_, bytes_of(make_tar_gz(kNewFolder)));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("not an installed program folder"), std::string::npos);
  EXPECT_EQ(read_text(folder_ / kProgramExecutable), "old program");
}

}  // namespace
}  // namespace tamberly::platform
