// Reading format categories from the table `format_categories`.
//
// The caller holds the Database lock for the whole call (see db/database.h).
#pragma once

#include "db/connection.h"
#include "models/format_category.h"

#include <vector>

namespace tamberly::db {

// One row with the columns id, name, enabled, process_patterns, browser_keywords, format_prompt,
// overrides, sort_order, created_at (in this order) as a record. A stored list or overrides text that does not parse
// is replaced silently (empty list, no overrides) and stays as it is in the table; a column of the
// wrong stored type (NULL or text where an integer belongs, an integer outside 32 bits, NULL in a
// text column) is an error that fails the whole load.
DbResult<models::FormatCategory> format_category_from_row(const Row& row);

// Every category, enabled or not, ordered by sort_order ascending. The first unreadable row fails
// the call; no partial list is returned.
DbResult<std::vector<models::FormatCategory>> load_format_categories(Connection& connection);

}  // namespace tamberly::db
