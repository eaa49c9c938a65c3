/*
 * Checks that AutomationCommands answers "automation_emit_from_pool" itself and passes every other
 * command name on to the handler it wraps. Replies can complete on another thread, so Answers
 * gathers each outcome under a mutex and wakes waiters, and the test blocks until the expected
 * count has arrived. RecordingSink notes each emitted event and the id of the thread that emitted
 * it.
 */
#include "app/automation_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tamberly::app {
namespace {

// Outcomes are appended in arrival order; the test waits for each reply before sending the next
// request, so outcomes[i] belongs to the i-th request.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<core::CommandOutcome> outcomes;

  core::CommandReply reply(const std::string& name) {
    return core::CommandReply(name, [this](core::CommandOutcome outcome) {
      std::lock_guard lock(mutex);
      outcomes.push_back(std::move(outcome));
      changed.notify_all();
    });
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // Gives up after five seconds and returns false, so a reply that never comes fails the test
    // instead of hanging it.
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return outcomes.size() >= count; });
  }
};

class RecordingSink final : public core::IEventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
    // Only the last emitting thread is kept; the test emits once, so that is the thread it checks.
    thread = std::this_thread::get_id();
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::thread::id thread;
};

// Stands for the program's command handler: answers "get_app_version" and nothing else.
class VersionOnly final : public core::ICommandHandler {
 public:
  bool handle(core::CommandRequest request, core::CommandReply& reply) override {
    if (request.name != "get_app_version") return false;
    reply.ok("1.0.0");
    return true;
  }
};

class AutomationCommandsTest : public ::testing::Test {
 protected:
  VersionOnly commands;
  Answers answers;
};

TEST_F(AutomationCommandsTest, EmitsFromATaskPoolThreadAndPassesTheRestOn) {
  core::Runtime runtime;
  RecordingSink sink;
  AutomationCommands automation(commands, runtime, sink);

  auto reply = answers.reply("automation_emit_from_pool");
  EXPECT_TRUE(automation.handle({"automation_emit_from_pool", {{"event", "e2e"}, {"payload", {1, 2}}}, "main"}, reply));
  ASSERT_TRUE(answers.wait_for(1));
  // A successful emit is answered with a null JSON value.
  EXPECT_EQ(*answers.outcomes[0], nullptr);
  {
    std::lock_guard lock(sink.mutex);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, "e2e");
    EXPECT_EQ(sink.events[0].second, (nlohmann::json{1, 2}));
    // The event was emitted on a thread other than the test's own.
    EXPECT_NE(sink.thread, std::this_thread::get_id());
  }

  auto bad = answers.reply("automation_emit_from_pool");
  // A non-string event is still claimed, since handle returns true, but it is answered with a
  // failed outcome.
  EXPECT_TRUE(automation.handle({"automation_emit_from_pool", {{"event", 5}}, "main"}, bad));
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_FALSE(answers.outcomes[1]);

  auto version = answers.reply("get_app_version");
  // A name that AutomationCommands does not handle falls through to VersionOnly, whose answer
  // comes back unchanged.
  EXPECT_TRUE(automation.handle({"get_app_version", nlohmann::json::object(), "main"}, version));
  ASSERT_TRUE(answers.wait_for(3));
  EXPECT_EQ(*answers.outcomes[2], "1.0.0");
}

}  // namespace
}  // namespace tamberly::app
