/*
 * Starts a helper program with posix_spawnp and keeps the read end of a pipe carrying its standard
 * output, which read_line splits into lines through buffered_. ended() reaps a child that exited
 * by itself, and stop() (also run by the destructor) terminates and reaps one that is still
 * running. If the child fails to start, pid_ and stdout_fd_ stay at -1: running() is false,
 * read_line returns nothing and stop() does nothing.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>

extern char** environ;

namespace tamberly::testing {
namespace {

// The test's environment with `overrides` set or replaced, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    // An entry whose name matches any override is dropped, and the override is appended after the
    // loop: with DISPLAY=:0 inherited and the override {DISPLAY, :5}, the child sees only
    // DISPLAY=:5, at the end.
    for (const auto& [override_name, value] : overrides) replaced = replaced || override_name == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
  int fds[2];
  // Both ends are close-on-exec, so the child inherits neither end itself; the dup2 below gives it
  // a copy of the write end as fd 1, and that copy has no close-on-exec flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (!options.stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // environment owns the strings that env points into, so it must outlive the posix_spawnp call.
  std::vector<std::string> environment = child_environment(options.environment);
  std::vector<char*> env;
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end in both outcomes, so read returns 0 once the child closes its
  // standard output.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;
  stdout_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  stop();
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (stdout_fd_ < 0) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{stdout_fd_, POLLIN, 0};
    // A timeout or a failed poll loops back, and the deadline check there ends the wait.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    const ssize_t got = read(stdout_fd_, chunk, sizeof(chunk));
    // At end of output or on a read error the pipe is closed; complete lines already buffered are
    // still returned, but a trailing piece with no line feed is not.
    if (got <= 0) {
      close(stdout_fd_);
      stdout_fd_ = -1;
      continue;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::ended() {
  if (pid_ <= 0) return true;
  int status = 0;
  // waitpid returns 0 while the child runs and -1 on error; in both cases the child is reported as
  // not ended.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void ChildProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    // Up to 200 checks 10 ms apart, about two seconds, before SIGKILL and a blocking wait; stop()
    // does not set exit_status_.
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

}  // namespace tamberly::testing
