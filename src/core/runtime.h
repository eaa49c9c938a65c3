// The asynchronous runtime: a fixed task pool for asynchronous commands and long operations, and a
// growable pool for blocking work (offline transcription, pasting, archive extraction).
//
// A task that throws is caught and logged at the pool boundary; it never ends the process.
// Thread-safe. Destroying the runtime waits for the tasks that are running; queued ones still run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio {
class thread_pool;
}

namespace tamberly::core {

struct RuntimeConfig {
  std::size_t task_threads = 4;
  std::size_t max_blocking_threads = 64;
  std::chrono::milliseconds blocking_idle_timeout_ms{10'000};
};

// Threads that start on demand and end after a while without work.
class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::function<void()> job);

 private:
  void worker_loop();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable workers_done_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Runtime {
 public:
  explicit Runtime(RuntimeConfig config = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on the task pool. `name` appears in the log if it throws.
  void spawn(std::string name, std::function<void()> task);

  // Runs `task` on the task pool after `delay`.
  void spawn_after(std::chrono::milliseconds delay, std::string name, std::function<void()> task);

  // Runs `job` on the blocking pool; the future carries its result or its exception.
  template <typename F>
  auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto future = packaged->get_future();
    blocking_.post([packaged] { (*packaged)(); });
    return future;
  }

 private:
  std::unique_ptr<asio::thread_pool> tasks_;
  BlockingPool blocking_;
};

// Runs `fn`, logging (target "tamberly::runtime") and swallowing anything it throws.
void run_guarded(const std::string& name, const std::function<void()>& fn);

}  // namespace tamberly::core
