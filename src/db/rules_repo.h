// The table `prompt_rules`: the user's common formatting rules in the order they were added. Orders
// are never renumbered: a deletion leaves a gap, and a new rule takes one more than the largest order
// present (1 in an empty table).
//
// Every function expects its caller to hold the Database lock for the whole call (db/database.h).
// Nothing is cached: every reader queries again, so the next dictation sees every change.
#pragma once

#include "db/connection.h"
#include "models/rules.h"

#include <string_view>
#include <vector>

namespace tamberly::db {

// Every rule in ascending sort_order. A row that cannot be read (an order beyond 32 bits, a NULL
// text) fails the whole call.
DbResult<std::vector<models::PromptRule>> load_prompt_rules(Connection& connection);

// Stores `content` unchanged as a new rule with a new UUID v4, the next order and now_utc_iso8601.
// Order query and insert run on the caller's one hold of the lock, so two additions never share an
// order.
DbResult<models::PromptRule> insert_prompt_rule(Connection& connection, std::string_view content);

// Removes the rule with `id`; no rule with that id is no error.
DbResult<void> delete_prompt_rule(Connection& connection, std::string_view id);

// Removes every rule.
DbResult<void> clear_prompt_rules(Connection& connection);

}  // namespace tamberly::db
