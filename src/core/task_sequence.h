// Tasks that must not overlap and must run in the order they were queued (for example the server
// start and stop that follow quick successive settings changes: the last change must win).
//
//   core::TaskSequence sequence(runtime);
//   sequence.post("start", [] { ... });
//   sequence.post("stop", [] { ... });   // runs after "start" has ended
//
// The tasks run on the runtime's task pool, one at a time; post() returns at once. A task that
// throws is logged and the next one runs. Thread-safe. The runtime must outlive the sequence's
// queued tasks (it does when it is destroyed last: its end waits for them).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/runtime.h"

namespace tamberly::core {

class TaskSequence {
 public:
  explicit TaskSequence(Runtime& runtime) : runtime_(runtime), queue_(std::make_shared<Queue>()) {}

  void post(std::string name, std::function<void()> task);

 private:
  struct Queue {
    std::mutex mutex;
    std::deque<std::pair<std::string, std::function<void()>>> tasks;
    bool draining = false;
  };
  static void drain(const std::shared_ptr<Queue>& queue);

  Runtime& runtime_;
  std::shared_ptr<Queue> queue_;  // shared with the running drain, which may outlive the sequence
};

}  // namespace tamberly::core
