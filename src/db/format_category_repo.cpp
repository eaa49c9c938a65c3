/*
 * Maps the rows of format_categories to models::FormatCategory records and back through a
 * Connection. Lists and overrides are stored as text through the models text helpers. Inserts take
 * the position after the largest stored sort_order, updates leave position and creation time
 * alone, and reorders rewrite positions one id at a time through one prepared statement. A
 * DbException from a column read becomes an unexpected DbResult in format_category_from_row, and
 * load_format_categories rethrows it from its row callback so the query fails as a whole.
 */
#include "db/format_category_repo.h"

#include "core/time_util.h"
#include "core/uuid.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace tamberly::db {
namespace {

// The position after the last one; 1 when the table is empty or the largest position cannot be read.
std::int32_t next_sort_order(Connection& connection) {
  // COALESCE turns an empty table into 0, so the first category gets 1; with positions 1, 2 and 5
  // stored, the largest is 5 and the new one gets 6.
  const auto largest = connection.query_one("SELECT COALESCE(MAX(sort_order), 0) FROM format_categories", {},
                                            [](const Row& row) { return row.get<int>(0); });
  // A failed read is not passed on: the insert goes ahead with position 1.
  if (!largest) return 1;
  // A position at the very top of the range (only a hand-edited file has one) must not wrap around
  // to the front of the list: the new category then shares the last position.
  if (*largest == std::numeric_limits<std::int32_t>::max()) return *largest;
  return *largest + 1;
}

}  // namespace

// Column indexes follow the SELECT list in load_format_categories; any get that throws DbException
// ends the mapping with that error and no partial record.
DbResult<models::FormatCategory> format_category_from_row(const Row& row) {
  try {
    models::FormatCategory category;
    category.id = row.get<std::string>(0);
    category.name = row.get<std::string>(1);
    category.enabled = row.get<int>(2) != 0;
    category.process_patterns = models::string_list_from_text(row.get<std::string>(3));
    category.browser_keywords = models::string_list_from_text(row.get<std::string>(4));
    category.format_prompt = row.get<std::string>(5);
    // A NULL column skips the parse, leaving overrides at the record's default.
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
        // The callback yields plain records, so a mapping error is carried out of it as an
        // exception.
        if (!category) throw DbException(std::move(category.error()));
        return std::move(*category);
      });
}

DbResult<models::FormatCategory> insert_format_category(Connection& connection, std::string_view name,
                                                        const std::vector<std::string>& process_patterns,
                                                        const std::vector<std::string>& browser_keywords,
                                                        std::string_view format_prompt) {
  // sort_order starts as a placeholder and is replaced below; the record is built before the
  // insert so the one returned matches the row written.
  models::FormatCategory category{
      .id = core::new_uuid_v4(),
      .name = std::string(name),
      .enabled = true,
      .process_patterns = process_patterns,
      .browser_keywords = browser_keywords,
      .format_prompt = std::string(format_prompt),
      .overrides = std::nullopt,
      .sort_order = 0,
      .created_at = core::now_utc_iso8601(),
  };
  category.sort_order = next_sort_order(connection);
  const std::string patterns_text = models::string_list_to_text(category.process_patterns);
  const std::string keywords_text = models::string_list_to_text(category.browser_keywords);
  auto inserted = connection.execute(
      "INSERT INTO format_categories (id, name, enabled, process_patterns, browser_keywords, format_prompt, "
      "overrides, sort_order, created_at) VALUES (?1, ?2, 1, ?3, ?4, ?5, NULL, ?6, ?7)",
      {category.id, category.name, patterns_text, keywords_text, category.format_prompt, category.sort_order,
       category.created_at});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return category;
}

// Every written field comes from `category`, so a record with default fields clears the stored
// values; pass one read from the table and then changed.
DbResult<void> update_format_category(Connection& connection, const models::FormatCategory& category) {
  const std::string patterns_text = models::string_list_to_text(category.process_patterns);
  const std::string keywords_text = models::string_list_to_text(category.browser_keywords);
  const std::optional<std::string> overrides_text =
      category.overrides ? std::optional<std::string>(models::overrides_to_text(*category.overrides)) : std::nullopt;
  // sort_order and created_at are deliberately left out: positions change only by reordering.
  auto updated = connection.execute(
      "UPDATE format_categories SET name = ?2, enabled = ?3, process_patterns = ?4, browser_keywords = ?5, "
      "format_prompt = ?6, overrides = ?7 WHERE id = ?1",
      {category.id, category.name, category.enabled, patterns_text, keywords_text, category.format_prompt,
       overrides_text});
  if (!updated) return std::unexpected(std::move(updated.error()));
  return {};
}

DbResult<void> delete_format_category(Connection& connection, std::string_view id) {
  auto deleted = connection.execute("DELETE FROM format_categories WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

DbResult<void> reorder_format_categories(Connection& connection, const std::vector<std::string>& ordered_ids) {
  if (ordered_ids.empty()) return {};
  auto statement = connection.prepare("UPDATE format_categories SET sort_order = ?2 WHERE id = ?1");
  if (!statement) return std::unexpected(std::move(statement.error()));
  // Incremented before each use: ids a, b, c get 1, 2, 3. A repeated id keeps its last position,
  // so a, b, a leaves b at 2, a at 3 and position 1 unused.
  std::int32_t position = 0;
  for (const auto& id : ordered_ids) {
    ++position;
    // Each update stands alone, outside any transaction: a failure keeps what was written before it.
    if (auto updated = statement->execute({id, position}); !updated) return std::unexpected(std::move(updated.error()));
  }
  return {};
}

}  // namespace tamberly::db
