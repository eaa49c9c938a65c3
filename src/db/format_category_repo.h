// The table `format_categories`: the user's format categories, listed by their position
// (sort_order, ascending, from 1). Positions are never renumbered by a deletion; only a reorder
// changes them.
//
// Every function expects its caller to hold the Database lock for the whole call (db/database.h).
// Nothing is cached: every reader queries again, so the next dictation sees every change.
#pragma once

#include "db/connection.h"
#include "models/format_category.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamberly::db {

// One row with the columns id, name, enabled, process_patterns, browser_keywords, format_prompt,
// overrides, sort_order, created_at (in this order) as a record. A stored list or overrides text that
// does not parse is replaced silently (empty list, no overrides) and stays as it is in the table; a
// column of the wrong stored type (NULL or text where an integer belongs, an integer outside 32 bits,
// NULL in a text column) is an error.
DbResult<models::FormatCategory> format_category_from_row(const Row& row);

// Every category, enabled or not, ordered by sort_order ascending. The first unreadable row fails the
// call; no partial list is returned.
DbResult<std::vector<models::FormatCategory>> load_format_categories(Connection& connection);

// Stores a new enabled category without overrides, with a new UUID v4, the position after the largest
// one (1 in an empty table, also when the largest cannot be read) and now_utc_iso8601. The name is
// stored as given, untrimmed.
DbResult<models::FormatCategory> insert_format_category(Connection& connection, std::string_view name,
                                                        const std::vector<std::string>& process_patterns,
                                                        const std::vector<std::string>& browser_keywords,
                                                        std::string_view format_prompt);

// Writes name, enabled, lists, prompt and overrides of the row with `category.id`; its position and
// creation time are left alone. No row with that id is no error.
DbResult<void> update_format_category(Connection& connection, const models::FormatCategory& category);

// Removes the category with `id`; no row with that id is no error.
DbResult<void> delete_format_category(Connection& connection, std::string_view id);

// Gives the ids the positions 1, 2, 3 ... in list order, one statement each: the first failure ends
// the loop and the positions written before it stay. An id without a row still uses up its position.
DbResult<void> reorder_format_categories(Connection& connection, const std::vector<std::string>& ordered_ids);

}  // namespace tamberly::db
