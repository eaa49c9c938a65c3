/*
 * Starts child programs through posix_spawnp and owns them until they are reaped. spawn() opens
 * the pipes each output mode needs, wires them into the child and moves the parent's read ends
 * into the object; for Lines mode it also starts a reader thread and keeps the write end of a stop
 * pipe. Every reaping method sets pid_ to -1, and every method checks pid_ first, so no process is
 * waited for twice. The destructor and move assignment kill and reap, close the pipes, then stop
 * the reader, in that order.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace tamberly::platform {
namespace {

using Clock = std::chrono::steady_clock;

std::string system_error_text(int error_number) {
  return std::strerror(error_number);
}

// posix_spawn's attributes and file actions, released however the spawn ends.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

// One pipe whose ends close themselves unless taken.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe() {
    close_end(read_end);
    close_end(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool open() {
    int fds[2] = {-1, -1};
    // O_CLOEXEC keeps these descriptors out of any spawned program. Only the copy that a dup2 file
    // action places on descriptor 1 or 2 survives into the child, because dup2 clears that flag on
    // the new descriptor.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  static void close_end(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int read_end = -1;
  int write_end = -1;
};

// Wires one standard stream of the child (1 or 2) as the mode asks.
int wire_output(posix_spawn_file_actions_t* actions, ChildOutput mode, Pipe& pipe, int child_fd) {
  // Capture and Lines both point the child's stream at the write end of the given pipe; the caller
  // chooses which pipe that is. Inherit adds no action, so the child keeps this program's
  // descriptor.
  switch (mode) {
    case ChildOutput::Capture: return posix_spawn_file_actions_adddup2(actions, pipe.write_end, child_fd);
    case ChildOutput::Discard: return posix_spawn_file_actions_addopen(actions, child_fd, "/dev/null", O_WRONLY, 0);
    case ChildOutput::Inherit: return 0;
    case ChildOutput::Lines: return posix_spawn_file_actions_adddup2(actions, pipe.write_end, child_fd);
  }
  return 0;
}

// The program's environment with `changes` set or replaced ("NAME=value" texts).
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The name is the text before the first '='; an entry without one counts as a name in full.
    // With changes {"LANG","C"}, an inherited "LANG=en_US.UTF-8" is dropped and "LANG=C" is
    // appended after the untouched entries.
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [changed, value] : changes) replaced = replaced || changed == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

// Reads `fd` until it closes or `stop_fd` reports (its write end closed), handing every line to
// `on_line`; a last line without a line feed is handed over at the end. Closes both descriptors.
void read_lines(int fd, int stop_fd, const std::function<void(std::string_view)>& on_line) {
  std::string pending;
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // The timeout is infinite, so the loop wakes only on data, end of stream, or the closing of
    // the stop pipe's write end.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop report is checked before data. Once the owner closes its stop end, output still
    // waiting in the pipe is not read; only the partial line already held is delivered.
    if (fds[1].revents != 0) break;
    if (fds[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Each complete line is handed over without its line feed, and the consumed prefix is then
    // erased. With pending "ab\ncd", on_line gets "ab" and "cd" stays for the next read. A
    // carriage return stays in the line.
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
      if (on_line) on_line(std::string_view(pending).substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty() && on_line) on_line(pending);
  ::close(fd);
  ::close(stop_fd);
}

// A stopped or continued status matches neither macro, which leaves both fields empty and makes
// describe() say "unknown exit".
ChildExit exit_of(int status) {
  ChildExit exit;
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

}  // namespace

std::string ChildExit::describe() const {
  if (exit_code) return "exit status: " + std::to_string(*exit_code);
  if (signal) {
    // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number, in which
    // case only the number is shown.
    const char* name = sigabbrev_np(*signal);
    return "signal: " + std::to_string(*signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : "");
  }
  return "unknown exit";
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const ChildProcessOptions& options) {
  if (options.program.empty()) return std::unexpected(std::string("no program given"));
  Pipe out;
  Pipe err;
  Pipe lines;  // both streams in Lines mode share it
  // The Lines pipe and the stop pipe are opened only when some stream uses Lines. On each early
  // return below, the Pipe destructors close whatever pipes were already opened.
  const bool wants_lines = options.stdout_mode == ChildOutput::Lines || options.stderr_mode == ChildOutput::Lines;
  if (options.stdout_mode == ChildOutput::Capture && !out.open()) return std::unexpected(system_error_text(errno));
  if (options.stderr_mode == ChildOutput::Capture && !err.open()) return std::unexpected(system_error_text(errno));
  if (wants_lines && !lines.open()) return std::unexpected(system_error_text(errno));
  Pipe reader_stop;
  if (wants_lines && !reader_stop.open()) return std::unexpected(system_error_text(errno));

  SpawnSetup setup;
  // Standard input is always /dev/null, so a child that reads input gets end of file at once
  // instead of this program's input.
  int rc = posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = wire_output(setup.actions(), options.stdout_mode, options.stdout_mode == ChildOutput::Lines ? lines : out,
                     STDOUT_FILENO);
  }
  if (rc == 0) {
    rc = wire_output(setup.actions(), options.stderr_mode, options.stderr_mode == ChildOutput::Lines ? lines : err,
                     STDERR_FILENO);
  }
  // The child starts with every signal unblocked and at its default action, whatever the threads of
  // this program have set up for themselves.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  if (rc == 0) rc = posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(setup.attributes(), &all_signals);
  if (rc == 0) rc = posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // rc holds the first nonzero result of the steps above, because each step runs only while rc is
  // 0. posix_spawn calls return an error number instead of setting errno, so rc is turned into
  // text directly.
  if (rc != 0) return std::unexpected(system_error_text(rc));

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment_texts;
  std::vector<char*> envp;
  char** environment = environ;
  if (!options.environment.empty()) {
    environment_texts = child_environment(options.environment);
    for (auto& entry : environment_texts) envp.push_back(entry.data());
    envp.push_back(nullptr);
    environment = envp.data();
  }

  pid_t pid = -1;
  // posix_spawnp searches PATH when the program name has no slash. A failure here returns before
  // any ChildProcess exists, and the Pipe destructors close every end.
  rc = posix_spawnp(&pid, options.program.c_str(), setup.actions(), setup.attributes(), argv.data(), environment);
  if (rc != 0) return std::unexpected(system_error_text(rc));

  ChildProcess child;
  child.pid_ = pid;
  // Only read ends move into the object. The Pipe destructors close the parent's write ends when
  // spawn returns, so reads see end of file once the child's copies close.
  child.stdout_fd_ = std::exchange(out.read_end, -1);
  child.stderr_fd_ = std::exchange(err.read_end, -1);
  if (wants_lines) {
    // Our copy of the write end closes now, so the reader sees the end once the child's copies close.
    Pipe::close_end(lines.write_end);
    // The object keeps the stop pipe's write end; closing it in stop_line_reader is what makes the
    // reader's poll report on stop_fd. on_output_line is copied into the thread.
    child.reader_stop_fd_ = std::exchange(reader_stop.write_end, -1);
    child.line_reader_ = std::thread(read_lines, std::exchange(lines.read_end, -1),
                                     std::exchange(reader_stop.read_end, -1), options.on_output_line);
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      line_reader_(std::move(other.line_reader_)),
      reader_stop_fd_(std::exchange(other.reader_stop_fd_, -1)) {}

// The current child is killed and reaped, its pipes closed and its reader joined before the other
// object's state is taken. The other object is left with pid -1, no descriptors and no thread, so
// its destructor does nothing.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    close_pipes();
    stop_line_reader();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    line_reader_ = std::move(other.line_reader_);
    reader_stop_fd_ = std::exchange(other.reader_stop_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill_and_reap();
  close_pipes();
  stop_line_reader();
}

// The reader may wait on a pipe that a grandchild still holds open, so it is told to stop rather
// than waited for.
void ChildProcess::stop_line_reader() {
  Pipe::close_end(reader_stop_fd_);
  if (line_reader_.joinable()) line_reader_.join();
}

std::optional<ChildExit> ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + grace;
  // Polls every 10 ms until the deadline, so a 500 ms grace gives about 50 checks. A zero grace
  // skips the loop, leaving a single check before SIGKILL.
  while (Clock::now() < deadline) {
    if (auto exit = try_wait()) return exit;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (auto exit = try_wait()) return exit;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return exit_of(status);
}

void ChildProcess::close_pipes() {
  Pipe::close_end(stdout_fd_);
  Pipe::close_end(stderr_fd_);
}

std::optional<ChildExit> ChildProcess::try_wait() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return std::nullopt;
  pid_ = -1;
  return exit_of(status);
}

void ChildProcess::send_signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

void ChildProcess::kill_and_reap() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::expected<ChildResult, std::string> ChildProcess::wait_with_output(
    std::optional<std::chrono::milliseconds> timeout) {
  if (pid_ <= 0) return std::unexpected(std::string("the child has already been waited for"));
  // With no timeout there is no deadline, and remaining_ms returns -1, which poll treats as
  // waiting forever. So the time-out branch below can only be reached with a deadline.
  const std::optional<Clock::time_point> deadline =
      timeout ? std::optional<Clock::time_point>(Clock::now() + *timeout) : std::nullopt;
  const auto remaining_ms = [&]() -> int {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };

  ChildResult result;
  const auto time_out = [&] {
    kill_and_reap();
    close_pipes();
    result.timed_out = true;
    // A timed-out result reports SIGKILL as the signal with no exit code. Output read before the
    // time ran out stays in the result.
    result.exit.signal = SIGKILL;
    return result;
  };

  // 1. Drain the captured streams until both are closed.
  while (stdout_fd_ >= 0 || stderr_fd_ >= 0) {
    // poll ignores negative descriptors, so a stream that was never captured or has already closed
    // reports no events.
    pollfd fds[2] = {{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, remaining_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (ready == 0) return time_out();
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes means end of stream. A read error other than EINTR also closes that end, and
      // the loop ends once both ends are -1.
      if (n <= 0) {
        Pipe::close_end(i == 0 ? stdout_fd_ : stderr_fd_);
        continue;
      }
      (i == 0 ? result.stdout_text : result.stderr_text).append(buffer, static_cast<std::size_t>(n));
    }
  }

  // 2. Wait for the end. Without a deadline, block; with one, look again every few milliseconds (the
  //    child normally ends right after closing its output).
  if (!deadline) {
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return std::unexpected(system_error_text(errno));
    pid_ = -1;
    result.exit = exit_of(status);
    return result;
  }
  while (true) {
    if (auto exit = try_wait()) {
      result.exit = *exit;
      return result;
    }
    if (remaining_ms() == 0) return time_out();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::expected<ChildResult, std::string> run_child_process(const ChildProcessOptions& options,
                                                          std::optional<std::chrono::milliseconds> timeout) {
  auto child = ChildProcess::spawn(options);
  if (!child) return std::unexpected(child.error());
  // The ChildProcess is destroyed on return, which kills and reaps the child if wait_with_output
  // failed while it still ran.
  return child->wait_with_output(timeout);
}

}  // namespace tamberly::platform
