/*
 * Runs tasks on a fixed asio thread pool and blocking jobs on BlockingPool. Its detached threads
 * start when a job finds no idle thread and end after idle_timeout without work. Every job passes
 * through run_guarded, so an exception leaves only a log line. The pool's mutex guards the queue
 * and the thread and idle counts, and the destructor waits until each worker has left its loop.
 */
#include "core/runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <exception>

#include "core/logging.h"

namespace tamberly::core {

void run_guarded(const std::string& name, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    logger("tamberly::runtime")->error("タスク {} で予期しないエラー: {}", name, e.what());
  } catch (...) {
    logger("tamberly::runtime")->error("タスク {} で予期しないエラー", name);
  }
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  workers_done_.wait(lock, [&] { return threads_ == 0; });
}

void BlockingPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Either an idle worker will take the job, or the cap is reached and the job waits in the queue
  // for a busy worker to finish.
  if (idle_ > 0 || threads_ >= max_threads_) {
    work_ready_.notify_one();
    return;
  }
  ++threads_;
  std::thread(&BlockingPool::worker_loop, this).detach();
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      // wait_for with a predicate returns false only when the timeout passes with no job queued
      // and no stop requested.
      const bool got_work = work_ready_.wait_for(lock, idle_timeout_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!got_work) break;  // idle too long
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    run_guarded("blocking", job);
    lock.lock();
  }
  // The count is lowered under the lock, so the destructor's wait sees the last worker leave.
  if (--threads_ == 0) workers_done_.notify_all();
}

Runtime::Runtime(RuntimeConfig config)
    : tasks_(std::make_unique<asio::thread_pool>(config.task_threads == 0 ? 1 : config.task_threads)),
      blocking_(config.max_blocking_threads, config.blocking_idle_timeout_ms) {}

Runtime::~Runtime() {
  tasks_->join();
}

void Runtime::spawn(std::string name, std::function<void()> task) {
  asio::post(*tasks_, [name = std::move(name), task = std::move(task)] { run_guarded(name, task); });
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::string name, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(tasks_->get_executor(), delay);
  timer->async_wait([timer, name = std::move(name), task = std::move(task)](const std::error_code& error) {
    if (!error) run_guarded(name, task);
  });
}

}  // namespace tamberly::core
