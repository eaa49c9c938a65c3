// How often a window's page is loaded again after its web process ended. A page whose process
// keeps ending is left alone: reloading it would only keep the machine busy and the log full.
//
// Not thread-safe; the shell uses it on the event-loop thread.
#pragma once

#include <chrono>
#include <deque>

namespace tamberly::shell {

struct PageReloadLimit {
  // More endings than this within `period` stop the reloading.
  int max_endings = 3;
  std::chrono::seconds period{60};
};

enum class AfterEnding { Reload, GiveUp };

class PageReloadBudget {
 public:
  explicit PageReloadBudget(PageReloadLimit limit = {}) : limit_(limit) {}

  // Counts an ending at `now`. Once it answers GiveUp it always does: a page given up is not
  // reloaded again.
  AfterEnding on_ending(std::chrono::steady_clock::time_point now);

  const PageReloadLimit& limit() const { return limit_; }

 private:
  PageReloadLimit limit_;
  std::deque<std::chrono::steady_clock::time_point> recent_endings_;
  bool given_up_ = false;
};

}  // namespace tamberly::shell
