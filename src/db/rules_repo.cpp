/*
 * Reads and writes the prompt_rules rows through Connection's helpers, passing any failing
 * statement's DbError to the caller unchanged. The insert runs two statements: it asks for the
 * next order, then stores the rule with it.
 */
#include "db/rules_repo.h"

#include "core/time_util.h"
#include "core/uuid.h"

#include <cstdint>
#include <string>

namespace tamberly::db {

DbResult<std::vector<models::PromptRule>> load_prompt_rules(Connection& connection) {
  // Equal orders arise only when the table was edited by hand; insertion order then decides.
  return connection.query(
      "SELECT id, content, sort_order, created_at FROM prompt_rules ORDER BY sort_order ASC, rowid ASC", {},
      [](const Row& row) {
        return models::PromptRule{
            .id = row.get<std::string>(0),
            .content = row.get<std::string>(1),
            .sort_order = row.get<int>(2),
            .created_at = row.get<std::string>(3),
        };
      });
}

DbResult<models::PromptRule> insert_prompt_rule(Connection& connection, std::string_view content) {
  models::PromptRule rule{
      .id = core::new_uuid_v4(), .content = std::string(content), .created_at = core::now_utc_iso8601()};
  // COALESCE turns the MAX of an empty table (NULL) into 0, so the first rule gets 1; with orders
  // 1, 2 and 5 left after deletions, the next is 6.
  auto next_order = connection.query_one("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM prompt_rules", {},
                                         [](const Row& row) { return row.get<int>(0); });
  if (!next_order) return std::unexpected(std::move(next_order.error()));
  rule.sort_order = *next_order;

  // On a failed insert the caller gets only the error, and the rule built above, with its id and
  // order, is dropped.
  auto inserted =
      connection.execute("INSERT INTO prompt_rules (id, content, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)",
                         {rule.id, rule.content, rule.sort_order, rule.created_at});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return rule;
}

DbResult<void> delete_prompt_rule(Connection& connection, std::string_view id) {
  // Deleting no row still succeeds, because the number of changed rows is discarded.
  auto deleted = connection.execute("DELETE FROM prompt_rules WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

DbResult<void> clear_prompt_rules(Connection& connection) {
  auto deleted = connection.execute("DELETE FROM prompt_rules");
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

}  // namespace tamberly::db
