// A program started by a test that runs beside it (a window, a fake server, a private X server) and
// is stopped by its PID when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamberly::testing {

struct SpawnOptions {
  // Variables set (or replaced) in the child's environment; the rest is the test's own.
  std::vector<std::pair<std::string, std::string>> environment;
  // Where its standard error goes (the file is created or truncated); empty: the test log.
  std::filesystem::path stderr_file;
};

class ChildProcess {
 public:
  // Starts argv[0] (a path, or a name looked up in PATH) without a shell; its standard output is
  // kept for read_line, its standard error goes to the test log. Check running() afterwards.
  explicit ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // True once it has ended by itself (it is reaped then, and running() turns false).
  bool ended();
  // Its exit status once ended() saw it end by itself (-1 for a signal); nothing before.
  std::optional<int> exit_status() const { return exit_status_; }
  pid_t pid() const { return pid_; }

  // The next line of its standard output (without the line feed); none when it ends its output or
  // the time runs out first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits for the end (SIGKILL after two seconds).
  void stop();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
  std::optional<int> exit_status_;
};

}  // namespace tamberly::testing
