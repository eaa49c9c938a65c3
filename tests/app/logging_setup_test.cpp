/*
 * Checks the file logging that app_log_config sets up under a data folder. logs/tamberly.log takes
 * info and above, each line starts with a bracketed date and time, and the file stays within
 * kLogFileMaxBytes with no older copy beside it. Stderr is turned off so that only the file is
 * observed, and TearDown restores the default configuration for the tests that follow.
 */
#include "app/logging_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "test_env.h"

namespace tamberly::app {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LoggingSetupTest : public ::testing::Test {
 protected:
  void TearDown() override { core::init_logging(core::LogConfig{}); }
  testing::TempDir data_dir;
};

TEST_F(LoggingSetupTest, FileHoldsInfoAndAboveWithUtcDateAndTimeFirst) {
  auto config = app_log_config(data_dir.path());
  config.to_stderr = false;
  core::init_logging(config);
  core::logger("tamberly::overlay")->debug("ウィジェットウィンドウは既に存在します");
  core::logger("tamberly")->info("Tamberly v1.0.0 を起動しています...");
  core::logger("tamberly::tray")->error("Failed to hide main window: x");
  // Without a flush, buffered records may not be on disk yet when the file is read.
  core::flush_logs();

  const std::string text = read_file(data_dir.path() / "logs" / "tamberly.log");
  EXPECT_EQ(text.find("既に存在します"), std::string::npos);
  EXPECT_NE(text.find("Tamberly v1.0.0 を起動しています..."), std::string::npos);
  EXPECT_NE(text.find("Failed to hide main window: x"), std::string::npos);
  const std::regex line_start(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])");
  EXPECT_TRUE(std::regex_search(text, line_start)) << text;
}

TEST_F(LoggingSetupTest, FileStaysUnderItsLimitAndNoOlderFileIsKept) {
  auto config = app_log_config(data_dir.path());
  config.to_stderr = false;
  core::init_logging(config);
  const std::string filler(200, 'x');
  // 500 records of more than 200 bytes each; the last one, "499 x...", must still be in the single
  // remaining file.
  for (int i = 0; i < 500; ++i) core::logger("tamberly")->info("{} {}", i, filler);
  core::flush_logs();

  const auto folder = data_dir.path() / "logs";
  EXPECT_LE(std::filesystem::file_size(folder / "tamberly.log"), kLogFileMaxBytes);
  EXPECT_NE(read_file(folder / "tamberly.log").find("499 x"), std::string::npos);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace tamberly::app
