// Where the program finds its resources: beside the executable (build tree) or under
// PREFIX/share/tamberly (installed).
#include "core/resources.h"

#include "test_env.h"

#include <gtest/gtest.h>

namespace tamberly::core {
namespace {

using tamberly::testing::TempDir;

TEST(Resources, FolderBesideTheExecutableOrUnderShare) {
  TempDir build;
  std::filesystem::create_directories(build / "resources");
  // A resources folder directly inside the given directory makes that directory the answer.
  EXPECT_EQ(*resource_dir_for(build.path()), build.path());

  TempDir prefix;
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share/tamberly/resources");
  // When the directory has no resources folder but ../share/tamberly/resources exists, the answer
  // is that share/tamberly folder.
  EXPECT_EQ(*resource_dir_for(prefix / "bin"), prefix / "share/tamberly");

  TempDir empty;
  auto missing = resource_dir_for(empty.path());
  ASSERT_FALSE(missing.has_value());
  // When neither layout is present, the error names the directory that was searched.
  EXPECT_EQ(missing.error(), "リソースフォルダが見つかりません: " + empty.path().string());
}

TEST(Resources, BuildTreeHoldsTheShippedResources) {
  // Runs against the real build directory, so it fails if the shipped sound and model files were
  // not placed there.
  auto dir = resource_dir_for(tamberly::testing::build_dir());
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_TRUE(std::filesystem::exists(*dir / "resources/sounds/start.mp3"));
  EXPECT_TRUE(std::filesystem::exists(*dir / "resources/models/silero_vad_v4.onnx"));
}

}  // namespace
}  // namespace tamberly::core
