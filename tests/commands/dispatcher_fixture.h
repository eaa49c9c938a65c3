// A dispatcher over a real database file, an in-memory credential store and a real runtime, with a
// helper that sends one request and waits for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../db/db_test_util.h"
#include "commands/command_handlers.h"
#include "commands/dispatcher.h"
#include "memory_secret_store.h"
#include "test_env.h"

#include "recording_events.h"

namespace tamberly::commands::testing {

using RecordingEvents = ::tamberly::testing::RecordingEvents;

// One request's answer and whether the dispatcher took it.
struct Answer {
  bool taken = false;
  core::CommandOutcome outcome;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = db::testing::open_or_fail(dir_ / "Tamberly.db");
    ASSERT_TRUE(database);
    database_ = std::shared_ptr<db::Database>(std::move(database));
  }

  // Registers the database (most commands need it).
  void register_database() { states_.manage(database_); }

  // A dispatcher over the registered states; `handlers` default to the program's.
  std::unique_ptr<Dispatcher> make_dispatcher(CommandHandlers handlers = make_command_handlers()) {
    return std::make_unique<Dispatcher>(registry_,
                                        CommandContext{.app_version = "1.0.0",
                                                       .app_data_dir = dir_.path(),
                                                       .runtime = runtime_,
                                                       .events = events_,
                                                       .states = states_,
                                                       .secrets = secrets_},
                                        std::move(handlers));
  }

  // Sends one request and waits (at most 10 s) for its answer.
  Answer call(Dispatcher& dispatcher, const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<core::CommandOutcome>>();
    auto future = promise->get_future();
    core::CommandReply reply(name, [promise](core::CommandOutcome outcome) { promise->set_value(std::move(outcome)); });
    Answer answer;
    answer.taken = dispatcher.handle({name, std::move(args), "main"}, reply);
    if (!answer.taken) {
      EXPECT_FALSE(reply.answered()) << name << ": a refused name must be left to the shell";
      reply.ok(nullptr);  // the shell answers these itself
      return answer;
    }
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": no answer";
      return answer;
    }
    answer.outcome = future.get();
    return answer;
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    if (!dispatcher_) dispatcher_ = make_dispatcher();
    return call(*dispatcher_, name, std::move(args));
  }

  tamberly::testing::TempDir dir_;
  std::shared_ptr<db::Database> database_;
  core::StateRegistry states_;
  tamberly::testing::MemorySecretStore secrets_;
  RecordingEvents events_;
  const CommandRegistry registry_;
  core::Runtime runtime_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace tamberly::commands::testing
