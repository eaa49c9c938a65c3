/*
 * Creates the format_categories table and seeds it from the compiled-in default_categories.json.
 * up() parses the whole JSON text into DefaultCategory values before writing any row, then inserts
 * them through one prepared statement. The two name lists are stored as compact JSON text by
 * compact_list. A parse failure ends the process, while a database failure is returned and ends
 * the migration run. down() drops the table together with every row in it.
 */
#include "db/migrations/v004_create_format_categories_table.h"

#include "core/logging.h"
#include "core/time_util.h"
#include "db/default_categories.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::db::migrations {
namespace {

// One entry of default_categories.json.
struct DefaultCategory {
  std::string id;
  std::string name;
  bool enabled = true;
  std::vector<std::string> process_patterns;
  std::vector<std::string> browser_keywords;
  std::string format_prompt;
  // Holds a JSON value of any type and is stored as its dumped text, so a string override such as
  // abc is written with its quotes as "abc".
  std::optional<nlohmann::json> overrides;  // missing or null: none
  std::int32_t sort_order = 0;
};

// Every key but "overrides" is required, each with its exact JSON type.
std::optional<std::vector<DefaultCategory>> parse_default_categories(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value, which is not an array, so
  // it fails the same check as a document that is not an array.
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_array()) return std::nullopt;
  const auto string_list = [](const nlohmann::json& value) -> std::optional<std::vector<std::string>> {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : value) {
      // A single element that is not a string rejects the whole file, not just this entry.
      if (!item.is_string()) return std::nullopt;
      items.push_back(item.get<std::string>());
    }
    return items;
  };
  std::vector<DefaultCategory> categories;
  for (const auto& entry : document) {
    if (!entry.is_object()) return std::nullopt;
    // A missing key reads as JSON null, so the type checks below reject it; for overrides, a
    // missing key and an explicit null end up the same.
    const auto field = [&](const char* key) { return entry.contains(key) ? entry.at(key) : nlohmann::json(); };
    const auto id = field("id"), name = field("name"), enabled = field("enabled"), prompt = field("formatPrompt"),
               sort_order = field("sortOrder"), overrides = field("overrides");
    auto patterns = string_list(field("processPatterns"));
    auto keywords = string_list(field("browserKeywords"));
    if (!id.is_string() || !name.is_string() || !enabled.is_boolean() || !prompt.is_string() || !patterns ||
        !keywords || !sort_order.is_number_integer()) {
      return std::nullopt;
    }
    const auto order = sort_order.get<std::int64_t>();
    // Keeps the value inside int32 so the cast below is exact; for example, a sortOrder of
    // 3000000000 rejects the whole file.
    if (order < std::numeric_limits<std::int32_t>::min() || order > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    categories.push_back(DefaultCategory{
        .id = id.get<std::string>(),
        .name = name.get<std::string>(),
        .enabled = enabled.get<bool>(),
        .process_patterns = std::move(*patterns),
        .browser_keywords = std::move(*keywords),
        .format_prompt = prompt.get<std::string>(),
        .overrides = overrides.is_null() ? std::nullopt : std::optional<nlohmann::json>(overrides),
        .sort_order = static_cast<std::int32_t>(order),
    });
  }
  // An empty array is valid and yields no categories, in which case up() only creates the table.
  return categories;
}

// Compact JSON array text, the form the format-category records store; "[]" if it cannot be written.
std::string compact_list(const std::vector<std::string>& items) {
  try {
    // dump() throws for strings that are not valid UTF-8; the whole list is then stored as empty
    // instead of failing the migration.
    return nlohmann::json(items).dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

}  // namespace

DbResult<void> V004CreateFormatCategoriesTable::up(Connection& connection) const {
  if (auto created = connection.execute_batch(R"sql(
        CREATE TABLE IF NOT EXISTS format_categories (
          id TEXT PRIMARY KEY,
          name TEXT NOT NULL,
          enabled INTEGER NOT NULL DEFAULT 1,
          process_patterns TEXT NOT NULL DEFAULT '[]',
          browser_keywords TEXT NOT NULL DEFAULT '[]',
          format_prompt TEXT NOT NULL DEFAULT '',
          overrides TEXT,
          sort_order INTEGER NOT NULL DEFAULT 0,
          created_at TEXT NOT NULL
        );
      )sql");
      !created) {
    return created;
  }

  const std::string created_at = core::now_utc_iso8601();  // one time for all seeded rows
  const auto categories = parse_default_categories(default_categories_json());
  if (!categories) {
    // The file is compiled in, so this is a broken build, not a user problem: stop at once.
    static constexpr const char* kMessage = "default_categories.json のパースに失敗";
    // The message is logged, flushed and also written to stderr before abort(), which never
    // returns, so this migration's version is never committed.
    core::logger("tamberly::db::migration")->critical(kMessage);
    core::flush_logs();
    std::fprintf(stderr, "%s\n", kMessage);
    std::abort();
  }

  // The statement is prepared once and rebound for each category; ?1 to ?9 follow the column list
  // in order.
  auto insert = connection.prepare(
      "INSERT OR IGNORE INTO format_categories (id, name, enabled, process_patterns, browser_keywords, "
      "format_prompt, overrides, sort_order, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  for (const auto& category : *categories) {
    // An id already in the table keeps its row (INSERT OR IGNORE): the seed never overwrites.
    const std::optional<std::string> overrides =
        category.overrides ? std::optional<std::string>(category.overrides->dump()) : std::nullopt;
    // The lists go in as JSON array text such as ["a","b"], the same form as the column defaults
    // of '[]'.
    auto inserted = insert->execute({category.id, category.name, category.enabled,
                                     compact_list(category.process_patterns), compact_list(category.browser_keywords),
                                     category.format_prompt, overrides, category.sort_order, created_at});
    // The first failing insert ends up(); any rows already inserted are undone with the rest of
    // the migration when run_migrations rolls it back.
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  }
  return {};
}

DbResult<void> V004CreateFormatCategoriesTable::down(Connection& connection) const {
  // The seeded rows are removed along with the table, and running up() again seeds them anew.
  return connection.execute_batch("DROP TABLE IF EXISTS format_categories;");
}

}  // namespace tamberly::db::migrations
