/*
 * Tests that AppCommands answers get_app_version from the generated context and declines every
 * other name. It also tests that AutomationCommands emits its event from a runtime pool thread and
 * passes other commands on to AppCommands. Replies are gathered in Answers, whose wait_for lets a
 * test wait for answers sent from other threads.
 */
#include "app/app_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/automation_commands.h"
#include "app/ui_assets.h"

namespace tamberly::app {
namespace {

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<shell::CommandOutcome> outcomes;

  // Each outcome is appended under the mutex, whichever thread sends it, and every waiter is
  // woken.
  shell::CommandReply reply(const std::string& name) {
    return shell::CommandReply(name, [this](shell::CommandOutcome outcome) {
      std::lock_guard lock(mutex);
      outcomes.push_back(std::move(outcome));
      changed.notify_all();
    });
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Gives false after five seconds if fewer than `count` outcomes have arrived, so a missing
    // reply fails the test instead of hanging it.
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return outcomes.size() >= count; });
  }
};

class RecordingSink final : public core::IEventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
    // Keeps the thread of the latest emit, so the test can check that the event did not come from
    // the test's own thread.
    thread = std::this_thread::get_id();
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::thread::id thread;
};

class AppCommandsTest : public ::testing::Test {
 protected:
  ApplicationContext context = *generate_context(embedded_ui_assets());
  AppCommands commands{context};
  Answers answers;
};

TEST_F(AppCommandsTest, GetAppVersionAnswersTheContextsVersion) {
  auto reply = answers.reply("get_app_version");
  EXPECT_TRUE(commands.handle({"get_app_version", nlohmann::json::object(), "main"}, reply));
  ASSERT_EQ(answers.outcomes.size(), 1u);
  EXPECT_EQ(*answers.outcomes[0], "1.0.0");
}

TEST_F(AppCommandsTest, OtherNamesAreNotTakenAndNotAnswered) {
  // Wrong case, a different spelling, a trailing space and the empty name are each declined.
  for (const char* name : {"Get_app_version", "getAppVersion", "get_app_version ", ""}) {
    auto reply = answers.reply(name);
    EXPECT_FALSE(commands.handle({name, nlohmann::json::object(), "main"}, reply)) << name;
    EXPECT_FALSE(reply.answered());
    reply.ok(nullptr);  // the shell answers these itself
  }
}

TEST_F(AppCommandsTest, AutomationEmitsFromATaskPoolThreadAndPassesTheRestOn) {
  core::Runtime runtime;
  RecordingSink sink;
  AutomationCommands automation(commands, runtime, sink);

  auto reply = answers.reply("automation_emit_from_pool");
  EXPECT_TRUE(automation.handle({"automation_emit_from_pool", {{"event", "e2e"}, {"payload", {1, 2}}}, "main"}, reply));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(*answers.outcomes[0], nullptr);
  {
    std::lock_guard lock(sink.mutex);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, "e2e");
    EXPECT_EQ(sink.events[0].second, (nlohmann::json{1, 2}));
    EXPECT_NE(sink.thread, std::this_thread::get_id());
  }

  auto bad = answers.reply("automation_emit_from_pool");
  // An event given as a number rather than a string is still taken, but it is answered with an
  // error outcome.
  EXPECT_TRUE(automation.handle({"automation_emit_from_pool", {{"event", 5}}, "main"}, bad));
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_FALSE(answers.outcomes[1]);

  auto version = answers.reply("get_app_version");
  EXPECT_TRUE(automation.handle({"get_app_version", nlohmann::json::object(), "main"}, version));
  ASSERT_TRUE(answers.wait_for(3));
  EXPECT_EQ(*answers.outcomes[2], "1.0.0");
}

}  // namespace
}  // namespace tamberly::app
