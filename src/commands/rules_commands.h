// The text-formatting tab's commands on the common formatting rules: list, add, delete one, clear.
// There is no command that edits a rule or changes the order of rules.
//
// Each body takes the shared Database and its typed arguments; a failure is the text the web
// interface receives: a database failure is SQLite's own message, without prefix. The listing reads on
// a read connection; the changes take the Database lock. Each holds its connection only for its
// statements.
#pragma once

#include "db/database.h"
#include "models/rules.h"

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tamberly::commands {

// The longest rule, in characters (not bytes).
inline constexpr std::size_t kMaxRuleChars = 1000;

// add_rule: content.
struct AddRuleArgs {
  std::string content;
};

// delete_rule: id.
struct DeleteRuleArgs {
  std::string id;
};

// Every rule in ascending sortOrder.
std::expected<std::vector<models::PromptRule>, std::string> list_rules(db::Database& database);

// Stores the content unchanged (blank text included) with the next order and answers the new rule. A
// content of more than 1000 characters is refused before the database is touched.
std::expected<models::PromptRule, std::string> add_rule(db::Database& database, const AddRuleArgs& args);

// Answers JSON null; also when no rule had that id.
std::expected<void, std::string> delete_rule(db::Database& database, const DeleteRuleArgs& args);

// Removes every rule; answers JSON null.
std::expected<void, std::string> clear_rules(db::Database& database);

}  // namespace tamberly::commands
