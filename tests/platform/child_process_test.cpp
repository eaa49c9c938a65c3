/*
 * Runs real programs (sh, head, sleep, true) through run_child_process and ChildProcess::spawn and
 * checks what comes back: both output streams, the exit code or ending signal and its describe()
 * text, and whether a timeout fired. It also checks how the child ends: a timeout kills it with
 * SIGKILL, destroying the owner kills and reaps it, and terminate() sends SIGTERM before forcing.
 * In line mode, output reaches on_output_line while the test thread polls, so lines are collected
 * behind a mutex.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace tamberly::platform {
namespace {

using namespace std::chrono_literals;

ChildProcessOptions program(std::string name, std::vector<std::string> args) {
  ChildProcessOptions options;
  options.program = std::move(name);
  options.args = std::move(args);
  return options;
}

// Signal 0 only checks for the pid. EPERM still means the process exists, so only ESRCH counts as
// gone; a zombie also answers, so a false result means the process was reaped as well.
bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitCodeWithoutAShell) {
  // Text that a shell would expand reaches the program unchanged.
  const auto ran = run_child_process(
      program("sh", {"-c", "printf '%s' \"$1\"; printf 'oops' >&2; exit 3", "sh", "$(echo no) `x` ; *"}), 5s);
  // The "sh" word becomes $0 and the last argument $1, which printf '%s' writes back as is. The
  // expected stdout therefore proves that no shell expanded the backticks, $( ) or *.
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->stdout_text, "$(echo no) `x` ; *");
  EXPECT_EQ(ran->stderr_text, "oops");
  EXPECT_EQ(ran->exit.exit_code, 3);
  EXPECT_FALSE(ran->exit.success());
  EXPECT_EQ(ran->exit.describe(), "exit status: 3");
  EXPECT_FALSE(ran->timed_out);

  // A std::nullopt timeout is accepted; true exits with 0, so success() holds.
  const auto ok = run_child_process(program("true", {}), std::nullopt);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->exit.success());
}

TEST(ChildProcess, AProgramThatCannotStartIsAnErrorWithTheSystemsReason) {
  const auto missing = run_child_process(program("tamberly-no-such-program", {}), 5s);
  ASSERT_FALSE(missing);
  // The error is the system's text for ENOENT, so the spawn failure itself is reported.
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(run_child_process(program("", {}), 5s));
}

TEST(ChildProcess, OutputLargerThanAPipeDoesNotBlockTheChild) {
  // A million bytes is far more than a pipe buffer holds. If stdout were only read after the child
  // exits, head would block on write and the 10 s limit would be hit.
  const auto ran = run_child_process(program("head", {"-c", "1000000", "/dev/zero"}), 10s);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran->exit.success());
  EXPECT_EQ(ran->stdout_text.size(), 1000000u);
}

TEST(ChildProcess, AChildThatOutlivesItsTimeoutIsKilled) {
  const auto started = std::chrono::steady_clock::now();
  // The 200 ms limit against a 30 s sleep must end in SIGKILL. The 10 s bound shows the test did
  // not wait for sleep to finish.
  const auto ran = run_child_process(program("sleep", {"30"}), 200ms);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran->timed_out);
  EXPECT_EQ(ran->exit.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  // Also when it closed its output early and only the wait is left.
  const auto quiet = run_child_process(program("sh", {"-c", "exec >&- 2>&-; sleep 30"}), 200ms);
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_TRUE(quiet->timed_out);
}

TEST(ChildProcess, AChildStillRunningWhenItsOwnerGoesAwayIsKilledAndReaped) {
  pid_t pid = -1;
  {
    auto child = ChildProcess::spawn(program("sleep", {"30"}));
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
    // try_wait on a running child answers nothing without blocking.
    EXPECT_FALSE(child->try_wait());
    ChildProcess moved = std::move(*child);
    EXPECT_EQ(moved.pid(), pid);
  }
  // Both the moved-to and the moved-from object are destroyed here; the pid must be neither
  // running nor a zombie afterwards.
  EXPECT_FALSE(process_exists(pid)) << "neither running nor left a zombie";
}

TEST(ChildProcess, ASignalEndsTheChildAndTryWaitReportsIt) {
  auto child = ChildProcess::spawn(program("sleep", {"30"}));
  ASSERT_TRUE(child) << child.error();
  child->send_signal(SIGTERM);
  std::optional<ChildExit> exit;
  // Polls up to 500 times 10 ms, about 5 s, for the exit after SIGTERM.
  for (int i = 0; i < 500 && !exit; ++i) {
    exit = child->try_wait();
    if (!exit) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGTERM);
  EXPECT_EQ(exit->describe(), "signal: 15 (SIGTERM)");
}

// A long-running child whose output goes line by line to a callback (a server's log).
struct CollectedLines {
  // Guards lines, because the callback adds lines while the test thread calls get().
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }
  // Returns a copy taken under the lock, so the caller can search it without holding the mutex.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(ChildProcess, HandsBothStreamsLineByLineWithItsOwnEnvironment) {
  // The shared_ptr is captured by value, so the callback keeps the collector alive for as long as
  // it is held.
  auto collected = std::make_shared<CollectedLines>();
  ChildProcessOptions options =
      program("sh", {"-c", "echo \"out $TAMBERLY_CHILD_TEST\"; echo err >&2; printf 'no line feed'; exec sleep 30"});
  options.stdout_mode = ChildOutput::Lines;
  options.stderr_mode = ChildOutput::Lines;
  // Set only for the child; the getenv check below expects the test's own environment to lack it.
  options.environment = {{"TAMBERLY_CHILD_TEST", "set for the child"}};
  options.on_output_line = [collected](std::string_view line) { collected->add(line); };
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error();
  // Waits for the two newline-ended lines; the trailing printf without a line feed is not awaited.
  for (int i = 0; i < 500 && collected->get().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(getenv("TAMBERLY_CHILD_TEST"), nullptr) << "the program's own environment is untouched";

  // Still running and writing nothing: ending it also ends the reading.
  const pid_t pid = child->pid();
  child->terminate(2s);
  EXPECT_FALSE(process_exists(pid));
  const auto lines = collected->get();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "out set for the child"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "err"), lines.end());
}

TEST(ChildProcess, TerminateAsksFirstAndForcesAChildThatIgnoresIt) {
  auto polite = ChildProcess::spawn(program("sleep", {"30"}));
  ASSERT_TRUE(polite) << polite.error();
  // terminate returns the exit it reaped. A second call has nothing left to reap and returns
  // nullopt.
  EXPECT_EQ(polite->terminate(5s)->signal, SIGTERM);
  EXPECT_EQ(polite->terminate(5s), std::nullopt) << "already reaped";

  ChildProcessOptions stubborn_options = program("sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
  stubborn_options.stdout_mode = ChildOutput::Lines;
  std::atomic<bool> ready = false;
  // "ready" proves the shell has installed its SIGTERM trap before terminate is called.
  stubborn_options.on_output_line = [&ready](std::string_view) { ready = true; };
  auto stubborn = ChildProcess::spawn(stubborn_options);
  ASSERT_TRUE(stubborn) << stubborn.error();
  for (int i = 0; i < 500 && !ready; ++i) std::this_thread::sleep_for(10ms);
  const pid_t pid = stubborn->pid();
  // SIGTERM is ignored, so after the 200 ms grace the child must end by SIGKILL.
  EXPECT_EQ(stubborn->terminate(200ms)->signal, SIGKILL);
  EXPECT_FALSE(process_exists(pid));
}

}  // namespace
}  // namespace tamberly::platform
