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
  for (const auto& item : cases) {
    const auto result = replace_program_folder(folder_, bytes_of(item.package));
    ASSERT_FALSE(result) << item.what;
    EXPECT_NE(result.error().find(item.error), std::string::npos) << item.what << ": " << result.error();
    expect_old_folder_intact();
  }
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists("/tmp/escaped-by-update-test"));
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
