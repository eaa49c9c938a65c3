// Helpers for tests that need the test desktop of scripts/test-env.sh or files made at test time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::testing {

// True inside scripts/test-env.sh (X server, D-Bus session, keyring, notifications, PulseAudio).
bool in_test_desktop();

// Skips the current test when it runs outside scripts/test-env.sh.
#define TAMBERLY_REQUIRE_TEST_DESKTOP()                                                       \
  do {                                                                                        \
    if (!::tamberly::testing::in_test_desktop()) GTEST_SKIP() << "needs scripts/test-env.sh"; \
  } while (0)

// A fresh folder removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a program (no shell) and returns its exit status; its output goes to the test log.
int run_command(const std::vector<std::string>& argv);

// Runs a program (no shell) and returns its exit status and what it wrote to standard output
// (-1 as the status when it could not be started or did not exit normally). `standard_input` (at
// most a pipe's buffer, 64 KiB) is what it reads on standard input; without it, that is empty.
struct CommandOutput {
  int status = -1;
  std::string out;
};
CommandOutput run_command_output(const std::vector<std::string>& argv, std::string_view standard_input = {});

// Speech made by espeak-ng, converted by sox to a WAV of the given rate and channels.
// Fails the test (ASSERT) when the tools are missing.
void make_speech_wav(const std::string& text, const std::filesystem::path& out, int sample_rate_hz = 16000,
                     int channels = 1, const std::string& voice = "en");

// Reads a 16-bit or float WAV into mono floats (first channel) with libsndfile.
std::vector<float> read_wav_mono(const std::filesystem::path& path, int* sample_rate_hz = nullptr);

// True when `text` has the shape of a stored time stamp: "YYYY-MM-DDTHH:MM:SSZ".
bool is_utc_time_text(std::string_view text);

// True when `text` has the shape of a record id: a version-4 UUID, lower-case, 8-4-4-4-12 hex digits.
bool is_uuid_v4_text(std::string_view text);

// Folder of the source tree's test fixtures and generators (tests/).
std::filesystem::path tests_source_dir();
// The build tree's root (where the tamberly executable is).
std::filesystem::path build_dir();
// The source tree's root.
std::filesystem::path source_dir();

}  // namespace tamberly::testing
