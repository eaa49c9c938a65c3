#include "db/format_category_repo.h"

namespace tamberly::db {

DbResult<models::FormatCategory> format_category_from_row(const Row& row) {
  try {
    models::FormatCategory category;
    category.id = row.get<std::string>(0);
    category.name = row.get<std::string>(1);
    category.enabled = row.get<int>(2) != 0;
    category.process_patterns = models::string_list_from_text(row.get<std::string>(3));
    category.browser_keywords = models::string_list_from_text(row.get<std::string>(4));
    category.format_prompt = row.get<std::string>(5);
    if (const auto overrides = row.get<std::optional<std::string>>(6)) {
      category.overrides = models::overrides_from_text(*overrides);
    }
    category.sort_order = row.get<int>(7);
    category.created_at = row.get<std::string>(8);
    return category;
  } catch (const DbException& error) {
    return std::unexpected(error.error());
  }
}

DbResult<std::vector<models::FormatCategory>> load_format_categories(Connection& connection) {
  return connection.query(
      "SELECT id, name, enabled, process_patterns, browser_keywords, format_prompt, overrides, sort_order, created_at "
      "FROM format_categories ORDER BY sort_order ASC",
      {}, [](const Row& row) {
        auto category = format_category_from_row(row);
        if (!category) throw DbException(std::move(category.error()));
        return std::move(*category);
      });
}

}  // namespace tamberly::db
