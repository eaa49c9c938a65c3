/*
 * Checks shutdown_local_server_with_timeout. With no server it finishes at once. A stop that
 * returns in time finishes without the timeout warning. A stop that blocks past the limit is
 * abandoned, reported as TimedOut and warned about exactly once. FakeServer's stop blocks until
 * release() is called, so each test decides when the stop returns.
 */
#include "app/local_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "log_capture.h"

namespace tamberly::app {
namespace {

using namespace std::chrono_literals;

// Matched literally against the captured log, so it must stay identical to the message the
// shutdown writes.
constexpr const char* kTimeoutWarning = "Ollamaサーバーのシャットダウンがタイムアウト（10秒）しました";

// A server whose stop takes as long as the test says.
class FakeServer final : public services::ILocalLlmServer {
 public:
  bool is_installed() override { return true; }
  core::AppResult<void> ensure_server() override { return {}; }
  void run_in_order(std::string, std::function<void(ILocalLlmServer&)> task) override { task(*this); }
  void stop_started_server() override {
    std::unique_lock lock(mutex_);
    ++stops_;
    // The stop is counted before the wait, so stops() shows the call even while it is still
    // blocked.
    released_.wait(lock, [&] { return released; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released = true;
    }
    released_.notify_all();
  }
  int stops() {
    std::lock_guard lock(mutex_);
    return stops_;
  }

  bool released = false;

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int stops_ = 0;
};

TEST(LocalServerShutdown, WithoutAServerThereIsNothingToWaitFor) {
  testing::LogCapture log;
  core::Runtime runtime;
  EXPECT_EQ(shutdown_local_server_with_timeout(runtime, nullptr, 50ms), ServerStop::Finished);
  EXPECT_FALSE(log.contains(kTimeoutWarning));
}

TEST(LocalServerShutdown, AStopInTimeIsSilent) {
  testing::LogCapture log;
  core::Runtime runtime;
  auto server = std::make_shared<FakeServer>();
  // Released beforehand, so the stop returns at once, well inside the five-second limit.
  server->release();
  EXPECT_EQ(shutdown_local_server_with_timeout(runtime, server, 5s), ServerStop::Finished);
  EXPECT_EQ(server->stops(), 1);
  EXPECT_FALSE(log.contains(kTimeoutWarning));
}

TEST(LocalServerShutdown, AStopThatHangsIsAbandonedAfterTheLimit) {
  testing::LogCapture log;
  core::Runtime runtime;
  auto server = std::make_shared<FakeServer>();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(shutdown_local_server_with_timeout(runtime, server, 200ms), ServerStop::TimedOut);
  // The call blocks for at least the full limit before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(log.count(spdlog::level::warn, kTimeoutWarning), 1u);
  server->release();  // lets the runtime end
}

TEST(LocalServerShutdown, WaitsTenSecondsByDefault) {
  EXPECT_EQ(kServerStopTimeout, 10s);
}

}  // namespace
}  // namespace tamberly::app
