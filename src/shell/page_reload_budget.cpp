/*
 * Keeps a sliding window of ending times and sets a permanent flag once it overflows.
 */
#include "shell/page_reload_budget.h"

namespace tamberly::shell {

AfterEnding PageReloadBudget::on_ending(std::chrono::steady_clock::time_point now) {
  if (given_up_) return AfterEnding::GiveUp;
  while (!recent_endings_.empty() && now - recent_endings_.front() >= limit_.period) recent_endings_.pop_front();
  recent_endings_.push_back(now);
  if (static_cast<int>(recent_endings_.size()) > limit_.max_endings) {
    given_up_ = true;
    recent_endings_.clear();
    return AfterEnding::GiveUp;
  }
  return AfterEnding::Reload;
}

}  // namespace tamberly::shell
