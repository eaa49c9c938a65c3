/*
 * Checks parse_host_message: a message is accepted only when its token equals this run's token and
 * its href lies on the program's own origin, and it then yields cmd, href and args. Every other
 * message, including ones that are not objects at all, gets the same refusal text. A missing
 * command has an error of its own, while missing arguments default to an empty object.
 */
#include "shell/host_message.h"

#include <gtest/gtest.h>

namespace tamberly::shell {
namespace {

// Any fixed string serves; the parser compares it as it stands.
constexpr const char* kToken = "0b8f4c2e-1111-4222-8333-444455556666";
constexpr const char* kRefused = "refused: the request does not come from the program's own page";

// Passing nullptr for a field gives it a JSON null value instead of leaving it out.
nlohmann::json message(nlohmann::json token, nlohmann::json href) {
  return {{"token", std::move(token)}, {"href", std::move(href)}, {"cmd", "get_app_version"}, {"args", {{"x", 1}}}};
}

TEST(HostMessage, AcceptsOurPageWithThisRunsToken) {
  auto parsed = parse_host_message(message(kToken, "tamberly://localhost/#/widget"), kToken, Origin{});
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->cmd, "get_app_version");
  EXPECT_EQ(parsed->href, "tamberly://localhost/#/widget");
  EXPECT_EQ(parsed->args, (nlohmann::json{{"x", 1}}));
}

TEST(HostMessage, RefusesForeignPagesAndMissingOrWrongTokens) {
  // Wrong, null or missing tokens, foreign or lookalike pages, a null href and messages that are
  // no object all get the one refusal text.
  const nlohmann::json refused[] = {
      message("another-token", "tamberly://localhost/"),
      message(nullptr, "tamberly://localhost/"),
      message(kToken, "https://example.com/"),
      message(kToken, "tamberly://localhost.example.com/"),
      message(kToken, nullptr),
      nlohmann::json::array({kToken}),
      nlohmann::json("get_app_version"),
  };
  for (const auto& candidate : refused) {
    SCOPED_TRACE(candidate.dump());
    auto parsed = parse_host_message(candidate, kToken, Origin{});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), kRefused);
  }
}

TEST(HostMessage, NeedsACommandNameAndDefaultsTheArguments) {
  nlohmann::json unnamed = message(kToken, "tamberly://localhost/");
  unnamed.erase("cmd");
  EXPECT_EQ(parse_host_message(unnamed, kToken, Origin{}).error(), "refused: the request names no command");

  nlohmann::json bare = message(kToken, "tamberly://localhost/");
  bare.erase("args");
  // Without "args" the parsed arguments are an empty JSON object, not null.
  EXPECT_EQ(parse_host_message(bare, kToken, Origin{})->args, nlohmann::json::object());
}

}  // namespace
}  // namespace tamberly::shell
