/*
 * Tests extract_model_archive, which unpacks a gzip tar saved as the model's .partial archive into
 * the model's directory under the models folder, using a work folder named after the catalog id. A
 * fixture builds each archive from TarEntry lists with make_tar_gz, writes it into a temporary
 * models folder, runs the extraction and then compares the resulting file trees. The cases check
 * that a lone top-level folder is unwrapped and that a successful run replaces any old model and
 * stale work folder. They check that damaged, missing or refused archives, an archive over the
 * size limit and one without a file leave no work folder and keep the old model. They also check
 * that a cancel flag stops the unpack between entries or inside one, and that the archive itself
 * is always left for the caller.
 */
#include "services/model_archive.h"

#include "tar_archive_builder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tamberly::services {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;
using Kind = TarEntry::Kind;

// Extraction for the catalog's directory model: archive "sense-voice-int8.partial" is unpacked
// for id "sensevoice-small" into "sense-voice-int8".
class ModelArchiveExtract : public ::testing::Test {
 protected:
  // std::ofstream does not create parent folders, so the models folder must exist before
  // write_archive opens the archive inside it.
  ModelArchiveExtract() { fs::create_directories(models_); }

  // Every call writes to the same .partial path and replaces the previous archive, so loop cases
  // can run one after another in one fixture.
  fs::path write_archive(const std::string& bytes) {
    const fs::path path = models_ / "sense-voice-int8.partial";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  core::AppResult<UnpackEnd> extract(const std::vector<TarEntry>& entries, const ExtractionLimits& limits = {},
                                     const ExtractionControl& control = {}) {
    // The id decides the work folder (work_), while the tests expect the finished model under
    // final_, which is the archive's name without .partial.
    return extract_model_archive(write_archive(testing::make_tar_gz(entries)), models_, "sensevoice-small", limits,
                                 control);
  }
  // Every path below `root`, relative to it.
  static std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    // recursive_directory_iterator throws on a missing folder, so a missing root yields an empty
    // set; the failure tests compare trees where final_ or work_ was never made or has been
    // removed.
    if (!fs::exists(root)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      names.insert(fs::relative(entry.path(), root).generic_string());
    return names;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string, which the checks then
    // treat as a mismatch.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::TempDir root_;
  // Members are initialised in declaration order, so root_ must stay above the paths built from
  // it.
  fs::path models_ = root_.path() / "data" / "models";
  fs::path final_ = models_ / "sense-voice-int8";
  fs::path work_ = models_ / "sensevoice-small.extracting";
};

TEST_F(ModelArchiveExtract, OneTopLevelFolderBecomesTheModelDirectory) {
  ASSERT_TRUE(extract({{"release-v1", "", Kind::Directory},
                       {"release-v1/model.onnx", "weights"},
                       {"release-v1/sub/tokens.txt", "a b c"}}));
  // The single top folder release-v1 is dropped: its contents, not the folder itself, become
  // final_.
  EXPECT_EQ(tree(final_), (std::set<std::string>{"model.onnx", "sub", "sub/tokens.txt"}));
  EXPECT_EQ(read(final_ / "model.onnx"), "weights");
  EXPECT_FALSE(fs::exists(work_));
  EXPECT_TRUE(fs::exists(models_ / "sense-voice-int8.partial")) << "the caller deletes the archive";
}

TEST_F(ModelArchiveExtract, TopLevelFilesOrASingleFileBecomeTheModelDirectoryAsAWhole) {
  const std::vector<std::pair<std::vector<TarEntry>, std::set<std::string>>> cases = {
      {{{"model.onnx", "w"}, {"tokens.txt", "t"}}, {"model.onnx", "tokens.txt"}},
      {{{"./model.onnx", "w"}}, {"model.onnx"}},  // one regular file is not a folder to unwrap
  };
  // Both cases share one fixture, so the second run also replaces the first result; the exact
  // expected tree shows that tokens.txt from the first case is gone.
  for (const auto& [entries, expected] : cases) {
    ASSERT_TRUE(extract(entries));
    EXPECT_EQ(tree(final_), expected);
    EXPECT_FALSE(fs::exists(work_));
  }
}

TEST_F(ModelArchiveExtract, StaleWorkFolderAndOldModelLeaveNothingBehind) {
  fs::create_directories(work_);
  std::ofstream(work_ / "stale.bin") << "old run";
  fs::create_directories(final_);
  std::ofstream(final_ / "old-model.onnx") << "old";

  // The one top folder pkg is unwrapped as usual; the exact models_ tree below proves that
  // stale.bin, the work folder and old-model.onnx are all gone.
  ASSERT_TRUE(extract({{"pkg/model.onnx", "new"}}));
  EXPECT_EQ(tree(final_), (std::set<std::string>{"model.onnx"}));
  EXPECT_EQ(tree(models_),
            (std::set<std::string>{"sense-voice-int8", "sense-voice-int8/model.onnx", "sense-voice-int8.partial"}));
}

TEST_F(ModelArchiveExtract, DamagedArchivesFailAndKeepTheOldModel) {
  fs::create_directories(final_);
  std::ofstream(final_ / "model.onnx") << "old";
  // Content that does not compress, so that cutting the archive in half cuts into the file's data.
  std::string noise(200'000, '\0');
  // Each step of this linear congruential sequence gives one byte from the top eight bits of the
  // state; the fixed seed makes the bytes the same on every run.
  std::uint32_t state = 12345;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  const std::string whole = testing::make_tar_gz({{"pkg/model.onnx", noise}});
  // Two kinds of damage: bytes that are not gzip at all, and the first half of a valid archive,
  // which ends inside model.onnx's data.
  for (const std::string& bytes : {std::string("this is not gzip data"), whole.substr(0, whole.size() / 2)}) {
    // Called directly because these bytes are not made by make_tar_gz, which extract() always
    // uses.
    const auto result = extract_model_archive(write_archive(bytes), models_, "sensevoice-small");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("モデルのダウンロードに失敗しました: アーカイブの展開に失敗: "))
        << result.error().message();
    EXPECT_FALSE(fs::exists(work_)) << "what was unpacked before the damage is removed";
    EXPECT_EQ(read(final_ / "model.onnx"), "old");
  }
}

TEST_F(ModelArchiveExtract, MissingArchiveIsReported) {
  // The archive path does not exist, and the error must come before any work folder is made.
  const auto result = extract_model_archive(models_ / "absent.tar.gz.partial", models_, "sensevoice-small");
  ASSERT_FALSE(result);
  EXPECT_TRUE(
      result.error().message().starts_with("モデルのダウンロードに失敗しました: アーカイブファイルを開けません: "));
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(ModelArchiveExtract, EntriesLeadingOutsideTheWorkFolderWriteNothingThere) {
  // models_ is root_/data/models and work_ sits inside it, so root_ is where an escaping absolute
  // path would land.
  const std::string outside = (root_.path() / "outside.txt").string();
  // Traced from work_: pkg/../../../outside.txt goes pkg, work_, models_, data, so it would write
  // root_/data/outside.txt. The link pkg/up to ../../.. and the hard link ../../outside.txt reach
  // the same data folder. The fifo case puts a good file first, so it also shows that earlier
  // entries are rolled back.
  const std::vector<std::pair<std::string, std::vector<TarEntry>>> cases = {
      {"parent component", {{"pkg/ok.txt", "fine"}, {"pkg/../../../outside.txt", "escaped"}}},
      {"absolute path", {{outside, "escaped"}}},
      {"link out, then a write through it",
       {{"pkg", "", Kind::Directory}, {"pkg/up", "../../..", Kind::Symlink}, {"pkg/up/outside.txt", "escaped"}}},
      {"absolute link", {{"pkg/abs", root_.path().string(), Kind::Symlink}, {"pkg/abs/outside.txt", "escaped"}}},
      {"link to the folder itself, then up",
       {{"here", ".", Kind::Symlink}, {"here/up", "..", Kind::Symlink}, {"here/up/outside.txt", "escaped"}}},
      {"hard link out", {{"pkg/hard", "../../outside.txt", Kind::Hardlink}}},
      {"device file", {{"pkg/null", "", Kind::CharDevice}}},
      {"fifo", {{"pkg/ok.txt", "fine"}, {"pkg/pipe", "", Kind::Fifo}}},
  };
  for (const auto& [what, entries] : cases) {
    SCOPED_TRACE(what);
    const auto result = extract(entries);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("モデルのダウンロードに失敗しました: アーカイブの展開に失敗: "))
        << result.error().message();
    // tree() yields paths relative to root_, so this count catches only root_/outside.txt; the
    // next two lines cover the data and models folders.
    EXPECT_EQ(tree(root_.path()).count("outside.txt"), 0u);
    EXPECT_FALSE(fs::exists(root_.path() / "data" / "outside.txt"));
    EXPECT_FALSE(fs::exists(models_ / "outside.txt"));
    // No earlier model exists in this test, so any final_ would mean the refused archive was
    // partly installed.
    EXPECT_FALSE(fs::exists(final_));
    EXPECT_FALSE(fs::exists(work_)) << "entries written before the refused one are removed";
  }
}

TEST_F(ModelArchiveExtract, LinksInsideTheArchiveAreKept) {
  ASSERT_TRUE(extract({{"pkg/model.onnx", "weights"},
                       {"pkg/current", "model.onnx", Kind::Symlink},
                       {"pkg/copy.onnx", "pkg/model.onnx", Kind::Hardlink}}));
  // The symlink keeps its relative target text, so it still points at model.onnx after the pkg
  // folder is unwrapped.
  EXPECT_EQ(fs::read_symlink(final_ / "current"), "model.onnx");
  EXPECT_EQ(read(final_ / "current"), "weights");
  // The hard link names its target by archive path, pkg/model.onnx, yet the linked copy must still
  // be readable under final_ after the unwrap.
  EXPECT_EQ(read(final_ / "copy.onnx"), "weights");
}

TEST_F(ModelArchiveExtract, ArchiveExpandingBeyondTheLimitIsStopped) {
  const auto result = extract({{"pkg/a.bin", std::string(600, 'a')}, {"pkg/b.bin", std::string(600, 'b')}},
                              ExtractionLimits{.max_total_bytes = 1000});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("アーカイブの展開に失敗: "), std::string::npos);
  EXPECT_FALSE(fs::exists(final_));
  EXPECT_FALSE(fs::exists(work_));
}

TEST_F(ModelArchiveExtract, ArchivesWithoutAFileAreNoModel) {
  // None of these archives holds a regular file. A lone link named sense-voice-int8 must not end
  // up as final_ either, whether it dangles or points at its own folder.
  const std::vector<std::pair<std::string, std::vector<TarEntry>>> cases = {
      {"a lone dangling link named like the model folder", {{"sense-voice-int8", "missing", Kind::Symlink}}},
      {"a lone link to the folder itself", {{"sense-voice-int8", ".", Kind::Symlink}}},
      {"folders only", {{"pkg", "", Kind::Directory}, {"pkg/empty", "", Kind::Directory}}},
      {"no entry at all", {}},
  };
  for (const auto& [what, entries] : cases) {
    SCOPED_TRACE(what);
    const auto result = extract(entries);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "モデルのダウンロードに失敗しました: アーカイブの展開に失敗: the archive holds no file");
    // Only the archive remains: neither final_ nor the work folder is left behind.
    EXPECT_EQ(tree(models_), std::set<std::string>{"sense-voice-int8.partial"});
  }
}

TEST_F(ModelArchiveExtract, CancelStopsTheUnpackBetweenEntriesAndWithinALargeEntry) {
  fs::create_directories(final_);
  std::ofstream(final_ / "model.onnx") << "old";
  const std::string large(8 * 1024 * 1024, '\0');
  const std::vector<TarEntry> entries = {{"pkg/tokens.txt", "a b c"}, {"pkg/model.onnx", large}};
  const std::set<std::string> untouched = {"sense-voice-int8", "sense-voice-int8/model.onnx",
                                           "sense-voice-int8.partial"};

  // The flag is already set, so the unpack stops before the first entry; the result is a success
  // holding Cancelled, not an error.
  std::atomic<bool> cancel{true};
  const auto before_any_entry = extract(entries, {}, {.cancel_flag = &cancel});
  ASSERT_TRUE(before_any_entry) << before_any_entry.error().message();
  EXPECT_EQ(*before_any_entry, UnpackEnd::Cancelled);
  EXPECT_EQ(tree(models_), untouched);

  // Cancelled once the large entry's first block is written.
  cancel = false;
  std::vector<std::uint64_t> seen;
  // The tokens entry is 5 bytes, so its report of 5 does not cancel. The first report from
  // model.onnx exceeds 5 and sets the flag, and no further report may follow.
  const auto within_entry = extract(entries, {}, {.cancel_flag = &cancel, .on_unpacked = [&](std::uint64_t bytes) {
                                                    seen.push_back(bytes);
                                                    if (bytes > 5) cancel = true;
                                                  }});
  ASSERT_TRUE(within_entry) << within_entry.error().message();
  EXPECT_EQ(*within_entry, UnpackEnd::Cancelled);
  ASSERT_EQ(seen.size(), 2u) << "the tokens and one block of the model, nothing after the cancel";
  // The 8 MiB entry was never finished, so the last report stays below its size.
  EXPECT_LT(seen.back(), large.size());
  EXPECT_EQ(read(final_ / "model.onnx"), "old");
  // The cancelled unpack leaves the old model and the archive, and no work folder.
  EXPECT_EQ(tree(models_), untouched);
}

}  // namespace
}  // namespace tamberly::services
