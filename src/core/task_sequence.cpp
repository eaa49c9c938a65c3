/*
 * post appends to a shared queue and spawns a drain only when none is running. The drain runs the
 * tasks one at a time until the queue is empty.
 */
#include "core/task_sequence.h"

namespace tamberly::core {

void TaskSequence::post(std::string name, std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.emplace_back(std::move(name), std::move(task));
    if (queue_->draining) return;  // the running drain takes it next
    queue_->draining = true;
  }
  runtime_.spawn("task sequence", [queue = queue_] { drain(queue); });
}

void TaskSequence::drain(const std::shared_ptr<Queue>& queue) {
  while (true) {
    std::pair<std::string, std::function<void()>> next;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->tasks.empty()) {
        // The flag is cleared under the same lock that post takes, so a task posted after this
        // point starts a new drain.
        queue->draining = false;
        return;
      }
      next = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    run_guarded(next.first, next.second);
  }
}

}  // namespace tamberly::core
