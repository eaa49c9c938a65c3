// When a window's page is loaded again after its web process ended, and when it is left alone.
#include "shell/page_reload_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamberly::shell {
namespace {

using namespace std::chrono_literals;

// A fourth ending inside the 60 s counted from the first makes the budget give up, while at
// exactly 60 s the first ending no longer counts; once it has given up, every later ending gets
// GiveUp too, even 600 s on.
TEST(PageReloadBudget, MoreThanThreeEndingsWithinSixtySecondsStopTheReloading) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> endings;  // since the first
    std::vector<AfterEnding> answers;
  };
  using enum AfterEnding;
  const std::vector<Case> cases{
      {"three at once", {0s, 0s, 0s}, {Reload, Reload, Reload}},
      {"a fourth at once", {0s, 0s, 0s, 0s}, {Reload, Reload, Reload, GiveUp}},
      {"a fourth just inside the period", {0s, 1s, 2s, 59s}, {Reload, Reload, Reload, GiveUp}},
      {"the first has left the period", {0s, 1s, 2s, 60s}, {Reload, Reload, Reload, Reload}},
      {"spread out for good", {0s, 30s, 60s, 90s, 120s, 150s}, {Reload, Reload, Reload, Reload, Reload, Reload}},
      {"once given up, never again", {0s, 0s, 0s, 0s, 600s}, {Reload, Reload, Reload, GiveUp, GiveUp}},
  };
  // Every case adds its offsets to one fixed time point, so the answers never depend on the real
  // clock.
  const auto start = std::chrono::steady_clock::time_point{} + 1000h;
  for (const auto& c : cases) {
    // Each case starts with a fresh budget, so endings from one case never count in another.
    PageReloadBudget budget;
    std::vector<AfterEnding> answers;
    for (const auto at : c.endings) answers.push_back(budget.on_ending(start + at));
    EXPECT_EQ(answers, c.answers) << c.what;
  }
}

}  // namespace
}  // namespace tamberly::shell
