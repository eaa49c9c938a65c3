/*
 * Exercises the prompt-rule commands (add, list, delete, clear) against the user-data fixture's
 * database, plus the rule record's JSON shape. The `add` and `list` helpers mark the test failed
 * on an error but still return an empty rule or list, so the later expectations in that test keep
 * running. The tests check several rules: how order numbers are given, that listing follows order,
 * that the length limit counts characters, that content is stored verbatim, that writes persist
 * across a reopen, that SQLite's messages pass through, and that orders stay within 32-bit bounds.
 */
#include "commands/rules_commands.h"
#include "db/rules_repo.h"
#include "user_data_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <vector>

namespace tamberly::commands {
namespace {

using tamberly::testing::is_utc_time_text;
using tamberly::testing::is_uuid_v4_text;
using testing::repeat;

class PromptRuleCommandsTest : public testing::UserDataTest {
 protected:
  // Calls add_rule with only the content set, so the command chooses the id, the order and the
  // time.
  models::PromptRule add(const std::string& content) {
    auto rule = add_rule(database(), {.content = content});
    EXPECT_TRUE(rule) << rule.error();
    return rule ? *rule : models::PromptRule{};
  }

  std::vector<models::PromptRule> list() {
    auto rules = list_rules(database());
    EXPECT_TRUE(rules) << rules.error();
    return rules ? *rules : std::vector<models::PromptRule>{};
  }

  // content -> order, as listed.
  std::vector<std::pair<std::string, int>> orders() {
    std::vector<std::pair<std::string, int>> result;
    for (const auto& rule : list()) result.emplace_back(rule.content, rule.sort_order);
    return result;
  }
};

TEST_F(PromptRuleCommandsTest, NewRulesFollowTheLargestOrderPresentAndGapsStay) {
  // A new rule takes the largest order present plus one, starting at 1.
  EXPECT_EQ(add("句読点を正しく付ける").sort_order, 1);
  const auto second = add("敬語に統一する");
  const auto third = add("箇条書きにする");
  EXPECT_EQ(second.sort_order, 2);
  EXPECT_EQ(third.sort_order, 3);

  // Deleting the last rule frees its order for the next one.
  ASSERT_TRUE(delete_rule(database(), {.id = third.id}));
  // After 3 is deleted the largest present is 2, so the next rule reuses 3.
  EXPECT_EQ(add("三番目").sort_order, 3);

  // Deleting a middle rule leaves a gap that is never filled.
  ASSERT_TRUE(delete_rule(database(), {.id = second.id}));
  // After 2 is deleted the largest is still 3, so the next rule takes 4 and 2 stays unused.
  EXPECT_EQ(add("四番目").sort_order, 4);
  EXPECT_EQ(orders(),
            (std::vector<std::pair<std::string, int>>{{"句読点を正しく付ける", 1}, {"三番目", 3}, {"四番目", 4}}));

  ASSERT_TRUE(clear_rules(database()));
  // After clear no rows remain, so numbering starts at 1 again.
  EXPECT_EQ(add("最初から").sort_order, 1);
}

TEST_F(PromptRuleCommandsTest, ListFollowsSortOrderNotInsertionOrder) {
  // Rows are inserted directly with orders 5, 1 and 3. The next rule gets 6, and the list comes
  // back sorted as 1, 3, 5, 6.
  sql("INSERT INTO prompt_rules VALUES ('r5', 'five', 5, '2025-01-01T00:00:00Z');"
      "INSERT INTO prompt_rules VALUES ('r1', 'one', 1, '2025-01-01T00:00:01Z');"
      "INSERT INTO prompt_rules VALUES ('r3', 'three', 3, '2025-01-01T00:00:02Z');");
  EXPECT_EQ(add("six").sort_order, 6);
  EXPECT_EQ(orders(), (std::vector<std::pair<std::string, int>>{{"one", 1}, {"three", 3}, {"five", 5}, {"six", 6}}));
}

TEST_F(PromptRuleCommandsTest, RulesAreLimitedTo1000CharactersNotBytes) {
  // Each "あ" takes three UTF-8 bytes, so 1000 of them is 3000 bytes and is still accepted.
  for (const auto& content : {repeat("a", 1000), repeat("あ", 1000)}) {
    const auto rule = add_rule(database(), {.content = content});
    ASSERT_TRUE(rule) << content.size() << " bytes: " << rule.error();
    EXPECT_EQ(rule->content, content);
  }
  // Without the table, only a refusal made before any statement can give the length text.
  sql("DROP TABLE prompt_rules");
  // With the table dropped, any statement would answer SQLite's "no such table". Getting the
  // length message instead proves the limit check runs first.
  for (const auto& content : {repeat("a", 1001), repeat("あ", 1001)}) {
    const auto rule = add_rule(database(), {.content = content});
    ASSERT_FALSE(rule) << content.size() << " bytes";
    EXPECT_EQ(rule.error(), "ルールは1000文字以内で入力してください");
  }
}

TEST_F(PromptRuleCommandsTest, ContentIsStoredUnchangedAndRepeatsAreSeparateRules) {
  std::vector<models::PromptRule> added;
  // Contents are kept as given, including surrounding spaces, empty text and blanks. The two
  // identical contents become separate rules with orders 4 and 5.
  for (const auto* content : {"  敬語に統一する  ", "", "   ", "同じ", "同じ"}) added.push_back(add(content));

  EXPECT_EQ(list(), added);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < added.size(); ++i) {
    EXPECT_TRUE(is_uuid_v4_text(added[i].id)) << added[i].id;
    EXPECT_TRUE(is_utc_time_text(added[i].created_at)) << added[i].created_at;
    EXPECT_EQ(added[i].sort_order, static_cast<int>(i) + 1);
    ids.insert(added[i].id);
  }
  // Every rule got its own id.
  EXPECT_EQ(ids.size(), added.size());
}

TEST_F(PromptRuleCommandsTest, DeletingAMissingIdAndClearingAnEmptyTableSucceed) {
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(clear_rules(database()));
  const auto rule = add("残る");
  // Deleting an id that does not exist succeeds and leaves the other rule in place.
  EXPECT_TRUE(delete_rule(database(), {.id = "not-there"}));
  EXPECT_EQ(list(), std::vector<models::PromptRule>{rule});
}

TEST_F(PromptRuleCommandsTest, EveryWriteSurvivesReopening) {
  const auto first = add("一");
  const auto second = add("二");
  const auto third = add("三");
  ASSERT_TRUE(delete_rule(database(), {.id = second.id}));
  // Reopening shows that the delete and the clear were committed, not just held by the open
  // connection.
  reopen();
  EXPECT_EQ(list(), (std::vector<models::PromptRule>{first, third}));

  ASSERT_TRUE(clear_rules(database()));
  reopen();
  EXPECT_TRUE(list().empty());
}

TEST_F(PromptRuleCommandsTest, DatabaseFailureAnswersSqliteOwnMessage) {
  sql("DROP TABLE prompt_rules");
  // Every command returns SQLite's message unchanged.
  const std::string message = "no such table: prompt_rules";
  EXPECT_EQ(list_rules(database()).error(), message);
  EXPECT_EQ(add_rule(database(), {.content = "x"}).error(), message);
  EXPECT_EQ(delete_rule(database(), {.id = "x"}).error(), message);
  EXPECT_EQ(clear_rules(database()).error(), message);
}

TEST_F(PromptRuleCommandsTest, AnOrderBeyond32BitsIsAReadErrorNotAWrappedNumber) {
  // 2147483648 is one above the largest signed 32-bit value. Both the command and the repository
  // read refuse it rather than wrapping it.
  sql("INSERT INTO prompt_rules VALUES ('big', 'big', 2147483648, '2025-01-01T00:00:00Z')");
  EXPECT_FALSE(list_rules(database()));
  {
    // Scoped so that the lock is released before the next sql call.
    auto guard = database().lock();
    EXPECT_FALSE(db::load_prompt_rules(*guard));
  }

  // The next order after the largest signed 32-bit value cannot be represented either; nothing is stored.
  sql("DELETE FROM prompt_rules; INSERT INTO prompt_rules VALUES ('max', 'max', 2147483647, '2025-01-01T00:00:00Z')");
  EXPECT_FALSE(add_rule(database(), {.content = "one too many"}));
  EXPECT_EQ(list().size(), 1u);
}

TEST(PromptRuleJsonTest, RulesCrossTheBoundaryInCamelCase) {
  const models::PromptRule rule{.id = "0b8d3c2e-6f1a-4c5d-9e7f-1a2b3c4d5e6f",
                                .content = "敬語に統一する",
                                .sort_order = 3,
                                .created_at = "2025-01-31T08:05:09Z"};
  // sort_order and created_at become sortOrder and createdAt, and the keys keep this order.
  EXPECT_EQ(nlohmann::ordered_json(std::vector<models::PromptRule>{rule}).dump(),
            R"([{"id":"0b8d3c2e-6f1a-4c5d-9e7f-1a2b3c4d5e6f","content":"敬語に統一する","sortOrder":3,)"
            R"("createdAt":"2025-01-31T08:05:09Z"}])");
}

}  // namespace
}  // namespace tamberly::commands
