/*
 * Checks how the GPU probe turns the tool's CSV output into a GpuInfo, and how detect_gpu runs a
 * configurable program with the query flags. An absent program, a non-zero exit, blank output or a
 * run past the timeout all give an empty GpuInfo. The test program is a shell script written into
 * a temporary directory that records its arguments.
 */
#include "services/gpu_detection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "log_capture.h"
#include "test_env.h"

namespace tamberly::services {
namespace {

using testing::LogCapture;
using testing::TempDir;

TEST(GpuDetection, ReadsTheNameAndTheMemoryFromTheToolsOutput) {
  struct Case {
    const char* output;
    bool available;
    std::optional<std::string> name;
    std::optional<std::uint64_t> vram_mb;
  };
  // Memory must be a whole unsigned number that fits in 64 bits: a plus sign is accepted, while a
  // minus, a decimal point or 2^64 fail. The name is kept even when the memory fails, and
  // ideographic spaces are trimmed like ASCII ones.
  const Case cases[] = {
      {"NVIDIA GeForce RTX 3060, 12282\n", true, "NVIDIA GeForce RTX 3060", 12282},
      // Two cards: the second piece runs into the next line, so the memory is not a number.
      {"NVIDIA A, 8192\nNVIDIA B, 4096\n", true, "NVIDIA A", std::nullopt},
      {"NVIDIA GeForce GTX 1080\n", true, "NVIDIA GeForce GTX 1080", std::nullopt},
      {",2048\n", true, "", 2048},
      {"GPU, -1", true, "GPU", std::nullopt},
      {"GPU, 12.5", true, "GPU", std::nullopt},
      {"GPU, +512", true, "GPU", 512},
      {"GPU, 18446744073709551615", true, "GPU", 18446744073709551615ULL},
      {"GPU, 18446744073709551616", true, "GPU", std::nullopt},
      {"GPU, ", true, "GPU", std::nullopt},
      {"\u3000GPU\u3000,\u30001024\u3000", true, "GPU", 1024},
      {"  \n\t \n", false, std::nullopt, std::nullopt},
      {"", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const models::GpuInfo info = parse_gpu_query_output(c.output);
    EXPECT_EQ(info, (models::GpuInfo{c.available, c.name, c.vram_mb})) << c.output;
  }
  EXPECT_EQ(parse_gpu_query_output("Card\xff, 1").name, "Card\xEF\xBF\xBD") << "invalid UTF-8 becomes U+FFFD";
}

// A stand-in for nvidia-smi: records its arguments, prints `output` and exits with `status`.
std::filesystem::path fake_tool(const TempDir& dir, const std::string& output, int status, int sleep_s = 0) {
  const auto path = dir / "nvidia-smi";
  // Each argument lands on its own line in dir/args; the output sits inside single quotes as
  // printf's format, so escapes such as \n take effect only when the script runs.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "printf '%s\\n' \"$@\" > '" << (dir / "args").string() << "'\n"
                      << (sleep_s > 0 ? "sleep " + std::to_string(sleep_s) + "\n" : "") << "printf '" << output
                      << "'\nexit " << status << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GpuDetection, AsksTheToolForNameAndMemoryAndLogsWhatItFound) {
  TempDir dir;
  LogCapture log;
  // The doubled backslash reaches the script as \n, which printf turns into the trailing newline.
  const auto info = detect_gpu({.program = fake_tool(dir, "NVIDIA GeForce RTX 3060, 12282\\n", 0).string()});
  EXPECT_EQ(info, (models::GpuInfo{true, "NVIDIA GeForce RTX 3060", 12282}));
  EXPECT_EQ(read_file(dir / "args"), "--query-gpu=name,memory.total\n--format=csv,noheader,nounits\n");
  EXPECT_EQ(log.count(spdlog::level::info, "GPU検出: NVIDIA GeForce RTX 3060 (VRAM: 12282 MB)"), 1u);
}

TEST(GpuDetection, AMissingFailingSlowOrSilentToolMeansNoGpu) {
  TempDir dir;
  LogCapture log;
  const models::GpuInfo none{};
  EXPECT_EQ(detect_gpu({.program = "tamberly-no-such-nvidia-smi"}), none);
  EXPECT_EQ(log.count(spdlog::level::debug, "nvidia-smiが見つかりません: No such file or directory"), 1u);

  EXPECT_EQ(detect_gpu({.program = fake_tool(dir, "NVIDIA-SMI has failed", 9).string()}), none);
  EXPECT_EQ(log.count(spdlog::level::debug, "nvidia-smiの実行に失敗 (exit=exit status: 9): GPU未検出"), 1u);

  EXPECT_EQ(detect_gpu({.program = fake_tool(dir, "  \\n", 0).string()}), none);

  // A 30 s sleep against a 300 ms timeout; finishing well under 10 s shows the probe stops waiting
  // instead of running the script to its end.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      detect_gpu({.program = fake_tool(dir, "GPU, 1", 0, 30).string(), .timeout_ms = std::chrono::milliseconds(300)}),
      none);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // None of the failing calls logged a detection line.
  EXPECT_EQ(log.count(spdlog::level::info, "GPU検出"), 0u);
}

}  // namespace
}  // namespace tamberly::services
