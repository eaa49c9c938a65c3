/*
 * Process, file and text helpers for tests. It gives a self-removing temporary folder and runs
 * programs with posix_spawnp (no shell) and waits for them. Speech WAVs come from chaining
 * espeak-ng and sox through those runs, and libsndfile reads WAVs back. It also checks the shapes
 * of time stamps and ids and returns tree paths fixed when the code is compiled.
 */
#include "test_env.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

extern char** environ;

namespace tamberly::testing {

bool in_test_desktop() {
  const char* flag = std::getenv("TAMBERLY_TEST_ENV");
  // Only the exact value "1" counts; unset, empty or any other value means outside the test
  // desktop.
  return flag != nullptr && std::string(flag) == "1";
}

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  // A name that already exists makes create_directory return false, so the loop draws another
  // random number until a new folder is made.
  for (;;) {
    path_ = base / ("tamberly-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(path_, error)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int run_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // Retried until waitpid succeeds, e.g. after an EINTR; a program ended by a signal gives -1, as
  // a failed start does.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CommandOutput run_command_output(const std::vector<std::string>& argv, std::string_view standard_input) {
  CommandOutput result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  int input_fds[2];
  if (pipe(input_fds) != 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return result;
  }
  // Small enough for the pipe's buffer: written whole before the program runs.
  if (write(input_fds[1], standard_input.data(), standard_input.size()) !=
      static_cast<ssize_t>(standard_input.size())) {
    ADD_FAILURE() << "the standard input does not fit a pipe";
  }
  // Closed before the spawn so the program sees end of input right after the written bytes.
  close(input_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, input_fds[0], STDIN_FILENO);
  // File actions run in the order added, so the dup2 copies on standard input and output are made
  // before the original pipe ends are closed in the child.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  posix_spawn_file_actions_addclose(&actions, input_fds[0]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that read below returns 0 once the writers on the child's
  // side are gone.
  close(pipe_fds[1]);
  close(input_fds[0]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return result;
  }
  char buffer[4096];
  for (;;) {
    // Reads until end of file; EINTR retries, any other error stops with what was read so far.
    const ssize_t got = read(pipe_fds[0], buffer, sizeof(buffer));
    if (got > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void make_speech_wav(const std::string& text, const std::filesystem::path& out, int sample_rate_hz, int channels,
                     const std::string& voice) {
  // The raw espeak-ng output sits beside `out`, e.g. "a.wav.espeak.wav"; it is removed only when
  // both ASSERTs pass, since a failing one returns early.
  const auto raw = out.string() + ".espeak.wav";
  ASSERT_EQ(run_command({"espeak-ng", "-v", voice, "-w", raw, text}), 0) << "espeak-ng failed";
  ASSERT_EQ(run_command({"sox", "-q", raw, "-r", std::to_string(sample_rate_hz), "-c", std::to_string(channels), "-b",
                         "16", out.string()}),
            0)
      << "sox failed";
  std::filesystem::remove(raw);
}

std::vector<float> read_wav_mono(const std::filesystem::path& path, int* sample_rate_hz) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // An unreadable file gives an empty vector and leaves *sample_rate_hz unchanged.
  if (file == nullptr) return {};
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<float> mono(static_cast<std::size_t>(info.frames));
  // Frames are interleaved, so frame i's first channel sits at i * channels; e.g. in stereo, frame
  // 3 starts at index 6.
  for (sf_count_t i = 0; i < info.frames; ++i) mono[i] = interleaved[static_cast<std::size_t>(i) * info.channels];
  if (sample_rate_hz != nullptr) *sample_rate_hz = info.samplerate;
  return mono;
}

bool is_utc_time_text(std::string_view text) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // 'd' takes any digit and the rest must match exactly; ranges are not checked, so
    // "9999-99-99T99:99:99Z" passes.
    const bool ok = shape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

bool is_uuid_v4_text(std::string_view text) {
  // x: any lower-case hex digit; 4: the version; v: the variant (8, 9, a or b).
  constexpr std::string_view shape = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
  if (text.size() != shape.size()) return false;
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    // Upper-case hex fails, and index 14 must be the literal '4'.
    const bool ok = shape[i] == 'x'   ? is_hex(c)
                    : shape[i] == 'v' ? (c == '8' || c == '9' || c == 'a' || c == 'b')
                                      : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

std::filesystem::path tests_source_dir() {
  // These paths come from macros defined when this file is compiled.
  return TAMBERLY_TESTS_SOURCE_DIR;
}
std::filesystem::path build_dir() {
  return TAMBERLY_BUILD_DIR;
}
std::filesystem::path source_dir() {
  return TAMBERLY_SOURCE_DIR;
}

}  // namespace tamberly::testing
