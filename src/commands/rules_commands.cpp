/*
 * Rule command bodies over the prompt-rule repository. Each repository error is reduced to its
 * message string, which is moved out rather than copied. A success answers the repository's value
 * unchanged.
 */
#include "commands/rules_commands.h"

#include "core/utf8.h"
#include "db/rules_repo.h"

#include <fmt/format.h>

namespace tamberly::commands {

std::expected<std::vector<models::PromptRule>, std::string> list_rules(db::Database& database) {
  auto reader = database.read();
  auto rules = db::load_prompt_rules(*reader);
  if (!rules) return std::unexpected(std::move(rules.error().message));
  return std::move(*rules);
}

std::expected<models::PromptRule, std::string> add_rule(db::Database& database, const AddRuleArgs& args) {
  // Counts characters, not bytes: 1000 Japanese characters are about 3000 UTF-8 bytes and still
  // pass, while 1001 ASCII letters are refused before the lock is taken.
  if (core::char_count(args.content) > kMaxRuleChars) {
    return std::unexpected(fmt::format("ルールは{}文字以内で入力してください", kMaxRuleChars));
  }
  auto guard = database.lock();
  auto rule = db::insert_prompt_rule(*guard, args.content);
  if (!rule) return std::unexpected(std::move(rule.error().message));
  return std::move(*rule);
}

std::expected<void, std::string> delete_rule(db::Database& database, const DeleteRuleArgs& args) {
  auto guard = database.lock();
  auto deleted = db::delete_prompt_rule(*guard, args.id);
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  return {};
}

std::expected<void, std::string> clear_rules(db::Database& database) {
  auto guard = database.lock();
  auto cleared = db::clear_prompt_rules(*guard);
  if (!cleared) return std::unexpected(std::move(cleared.error().message));
  return {};
}

}  // namespace tamberly::commands
