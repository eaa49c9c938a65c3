// Child processes started without a shell: the program and its arguments go to posix_spawnp as
// they are, so nothing in them is ever interpreted by a command interpreter.
//
//   auto output = platform::run_child_process({.program = "nvidia-smi", .args = {"-L"}},
//                                              std::chrono::seconds(10));
//   if (output && output->exit_code == 0) use(output->stdout_text);
//
// A ChildProcess owns its process: when the object goes away while the child still runs, the child
// is killed (SIGKILL) and reaped, so no child outlives the code that started it and none is left a
// zombie. Standard input is always /dev/null. Captured output is read through pipes while the
// program runs, so a chatty child never blocks on a full pipe.
//
// A long-running child (a local server) hands its output line by line to a callback instead
// (ChildOutput::Lines), read by a thread of the ChildProcess, so the pipes never fill up; terminate()
// asks it to end (SIGTERM) and forces the end when it does not.
//
// Thread-safety: one ChildProcess is used by one thread at a time; separate objects are independent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tamberly::platform {

enum class ChildOutput {
  Capture,  // kept and handed back by wait_with_output
  Discard,  // /dev/null
  Inherit,  // the program's own stream
  Lines,    // handed line by line (without the line feed) to ChildProcessOptions::on_output_line
};

struct ChildProcessOptions {
  // A path, or a name looked up in PATH.
  std::string program;
  std::vector<std::string> args;  // without the program name
  ChildOutput stdout_mode = ChildOutput::Capture;
  ChildOutput stderr_mode = ChildOutput::Capture;
  // Set (or replaced) in the child's environment; the rest is the program's own.
  std::vector<std::pair<std::string, std::string>> environment;
  // Receives the lines of the streams in ChildOutput::Lines mode, on a thread of the ChildProcess.
  // It is called until the child closes its output or the ChildProcess ends, never after.
  std::function<void(std::string_view line)> on_output_line;
};

struct ChildExit {
  // The exit code of a normal end; none when a signal ended the process.
  std::optional<int> exit_code;
  std::optional<int> signal;  // the signal that ended it

  bool success() const { return exit_code == 0; }
  // "exit status: 3", "signal: 9 (SIGKILL)".
  std::string describe() const;
};

struct ChildResult {
  ChildExit exit;
  std::string stdout_text;  // captured bytes, unchanged (empty unless captured)
  std::string stderr_text;
  bool timed_out = false;  // the time ran out and the child was killed
};

class ChildProcess {
 public:
  // Starts the program. Fails with the system's reason (e.g. "No such file or directory") when it
  // cannot be started; nothing is left running then.
  static std::expected<ChildProcess, std::string> spawn(const ChildProcessOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that still runs.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Reads the captured streams until both close and waits for the end. With a timeout, a child that
  // has not ended when it passes is killed and reaped, and the result says timed_out (with what it
  // wrote until then). Fails only when waiting itself fails.
  std::expected<ChildResult, std::string> wait_with_output(std::optional<std::chrono::milliseconds> timeout);

  // The exit when the child has ended (it is then reaped), none while it runs.
  std::optional<ChildExit> try_wait();

  // Sends `signal_number` (SIGTERM to ask, SIGKILL to force); nothing once the child is reaped.
  void send_signal(int signal_number);

  // Kills (SIGKILL) and reaps the child; nothing once it is reaped.
  void kill_and_reap();

  // Asks the child to end (SIGTERM) and waits up to `grace` for its end; a child still running then
  // is killed (SIGKILL). Returns once it is reaped, with its exit (none when it was reaped before).
  std::optional<ChildExit> terminate(std::chrono::milliseconds grace);

 private:
  ChildProcess() = default;
  void close_pipes();
  void stop_line_reader();

  pid_t pid_ = -1;  // -1 once reaped (or moved from)
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  // ChildOutput::Lines: the reading thread and the pipe end that tells it to stop.
  std::thread line_reader_;
  int reader_stop_fd_ = -1;
};

// Starts the program, captures both streams and waits for its end (at most `timeout`).
std::expected<ChildResult, std::string> run_child_process(const ChildProcessOptions& options,
                                                          std::optional<std::chrono::milliseconds> timeout);

}  // namespace tamberly::platform
