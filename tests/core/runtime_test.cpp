/*
 * Checks the task runtime. A throwing task is logged and does not stop later tasks. Blocking jobs
 * get enough threads to run at the same time, and they return their results or exceptions through
 * the returned handle. spawn_after waits at least its delay.
 */
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "log_capture.h"

namespace tamberly::core {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, ThrowingTaskIsLoggedAndThePoolKeepsWorking) {
  testing::LogCapture logs;
  std::latch done(1);
  {
    // With a single task thread, the second task can run only if that thread survived the first
    // task's exception. The runtime is destroyed before the log is checked.
    Runtime runtime(RuntimeConfig{.task_threads = 1});
    runtime.spawn("boom", [] { throw std::runtime_error("kaboom"); });
    runtime.spawn("after", [&] { done.count_down(); });
    done.wait();
  }
  EXPECT_EQ(logs.count("kaboom"), 1u);
}

TEST(Runtime, BlockingJobsRunConcurrentlyAndReturnTheirResults) {
  Runtime runtime;
  std::latch both_started(2);
  auto first = runtime.spawn_blocking([&] {
    both_started.arrive_and_wait();  // deadlocks unless the pool grows to two threads
    return 1;
  });
  auto second = runtime.spawn_blocking([&] {
    both_started.arrive_and_wait();
    return 2;
  });
  EXPECT_EQ(first.get() + second.get(), 3);
  auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(Runtime, DelayedTaskRunsAfterItsDelay) {
  Runtime runtime;
  std::atomic<bool> ran{false};
  std::latch done(1);
  const auto start = std::chrono::steady_clock::now();
  runtime.spawn_after(50ms, "later", [&] {
    ran = true;
    done.count_down();
  });
  done.wait();
  EXPECT_TRUE(ran);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace tamberly::core
