/*
 * Checks that a CommandReply delivers exactly one outcome to its callback. The first of ok or fail
 * wins, and destruction without an answer sends an error that names the command. reply_envelope
 * wraps an outcome as JSON with ok first, followed by either value or error.
 */
#include "core/command_handler.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tamberly::core {
namespace {

struct Recorded {
  std::vector<CommandOutcome> answers;
  // The callback captures this, so the Recorded must outlive every reply it makes, because
  // destroying an unanswered reply writes into answers.
  CommandReply reply(const std::string& name = "get_settings") {
    return CommandReply(name, [this](CommandOutcome outcome) { answers.push_back(std::move(outcome)); });
  }
};

TEST(CommandReply, TakesExactlyOneAnswer) {
  Recorded recorded;
  {
    CommandReply reply = recorded.reply();
    reply.ok(nlohmann::ordered_json{{"a", 1}});
    reply.fail("too late");
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(recorded.answers.size(), 1u);
  EXPECT_EQ(*recorded.answers[0], (nlohmann::ordered_json{{"a", 1}}));
}

TEST(CommandReply, ADroppedReplyAnswersWithAnError) {
  Recorded recorded;
  { CommandReply reply = recorded.reply("download_model"); }
  ASSERT_EQ(recorded.answers.size(), 1u);
  ASSERT_FALSE(recorded.answers[0]);
  EXPECT_EQ(recorded.answers[0].error(), "command download_model ended without an answer");
}

TEST(CommandReply, MovesWithoutAnsweringTwiceAndAnswersFromAnotherThread) {
  Recorded recorded;
  CommandReply first = recorded.reply();
  CommandReply moved = std::move(first);
  // The worker owns the moved reply, so fail runs on that thread. Joining before the checks makes
  // its write to answers visible here.
  std::thread worker([reply = std::move(moved)]() mutable { reply.fail("APIエラー: 401"); });
  worker.join();
  ASSERT_EQ(recorded.answers.size(), 1u);
  EXPECT_EQ(recorded.answers[0].error(), "APIエラー: 401");
}

TEST(ReplyEnvelope, CarriesTheValueOrThePlainErrorText) {
  EXPECT_EQ(reply_envelope(nlohmann::ordered_json("1.0.0")).dump(), R"({"ok":true,"value":"1.0.0"})");
  EXPECT_EQ(reply_envelope(nlohmann::ordered_json(nullptr)).dump(), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(std::unexpected(std::string("マイクが検出されません"))).dump(),
            R"({"ok":false,"error":"マイクが検出されません"})");
}

TEST(ReplyEnvelope, KeepsTheMemberOrderOfARecord) {
  nlohmann::ordered_json record;
  record["name"] = "mic";
  record["is_default"] = true;
  record["available"] = nullptr;
  // ordered_json keeps insertion order, so the record's members come out as name, is_default,
  // available.
  EXPECT_EQ(reply_envelope(record).dump(), R"({"ok":true,"value":{"name":"mic","is_default":true,"available":null}})");
}

}  // namespace
}  // namespace tamberly::core
