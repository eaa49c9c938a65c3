#include "commands/format_commands.h"

#include "core/time_util.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "db/format_category_repo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tamberly::commands {
namespace {

bool any_longer_than(const std::vector<std::string>& items, std::size_t max_chars) {
  return std::ranges::any_of(items, [&](const std::string& item) { return core::char_count(item) > max_chars; });
}

// The position after the last one; 1 when the table is empty or the largest position cannot be read.
std::int32_t next_sort_order(db::Connection& connection) {
  const auto largest = connection.query_one("SELECT COALESCE(MAX(sort_order), 0) FROM format_categories", {},
                                            [](const db::Row& row) { return row.get<int>(0); });
  if (!largest) return 1;
  // A position at the very top of the range (only a hand-edited file has one) must not wrap around
  // to the front of the list: the new category then shares the last position.
  if (*largest == std::numeric_limits<std::int32_t>::max()) return *largest;
  return *largest + 1;
}

}  // namespace

std::optional<std::string> validate_format_category(std::string_view name,
                                                    const std::vector<std::string>& process_patterns,
                                                    const std::vector<std::string>& browser_keywords,
                                                    std::string_view format_prompt) {
  if (core::trim_unicode_whitespace(name).empty()) return "カテゴリ名を入力してください";
  if (core::char_count(name) > kMaxCategoryNameChars) {
    return fmt::format("カテゴリ名は{}文字以内で入力してください", kMaxCategoryNameChars);
  }
  if (core::char_count(format_prompt) > kMaxFormatPromptChars) {
    return fmt::format("フォーマットプロンプトは{}文字以内で入力してください", kMaxFormatPromptChars);
  }
  if (process_patterns.size() > kMaxCategoryListItems) {
    return fmt::format("プロセスパターンは{}件以内で設定してください", kMaxCategoryListItems);
  }
  if (browser_keywords.size() > kMaxCategoryListItems) {
    return fmt::format("ブラウザキーワードは{}件以内で設定してください", kMaxCategoryListItems);
  }
  if (any_longer_than(process_patterns, kMaxCategoryListItemChars)) {
    return fmt::format("プロセスパターンは1件{}文字以内で入力してください", kMaxCategoryListItemChars);
  }
  if (any_longer_than(browser_keywords, kMaxCategoryListItemChars)) {
    return fmt::format("ブラウザキーワードは1件{}文字以内で入力してください", kMaxCategoryListItemChars);
  }
  return std::nullopt;
}

std::expected<std::vector<models::FormatCategory>, std::string> list_format_categories(db::Database& database) {
  auto guard = database.lock();
  auto categories = db::load_format_categories(*guard);
  if (!categories) return std::unexpected(std::move(categories.error().message));
  return std::move(*categories);
}

std::expected<models::FormatCategory, std::string> add_format_category(db::Database& database, std::string name,
                                                                       std::vector<std::string> process_patterns,
                                                                       std::vector<std::string> browser_keywords,
                                                                       std::string format_prompt) {
  if (auto message = validate_format_category(name, process_patterns, browser_keywords, format_prompt)) {
    return std::unexpected(std::move(*message));
  }

  auto guard = database.lock();
  models::FormatCategory category{
      .id = core::new_uuid_v4(),
      .name = std::move(name),
      .enabled = true,
      .process_patterns = std::move(process_patterns),
      .browser_keywords = std::move(browser_keywords),
      .format_prompt = std::move(format_prompt),
      .overrides = std::nullopt,
      .sort_order = 0,
      .created_at = core::now_utc_iso8601(),
  };
  category.sort_order = next_sort_order(*guard);
  const std::string patterns_text = models::string_list_to_text(category.process_patterns);
  const std::string keywords_text = models::string_list_to_text(category.browser_keywords);
  auto inserted = guard->execute(
      "INSERT INTO format_categories (id, name, enabled, process_patterns, browser_keywords, format_prompt, "
      "overrides, sort_order, created_at) VALUES (?1, ?2, 1, ?3, ?4, ?5, NULL, ?6, ?7)",
      {category.id, category.name, patterns_text, keywords_text, category.format_prompt, category.sort_order,
       category.created_at});
  if (!inserted) return std::unexpected(std::move(inserted.error().message));
  return category;
}

std::expected<void, std::string> update_format_category(db::Database& database,
                                                        const models::FormatCategory& category) {
  if (auto message = validate_format_category(category.name, category.process_patterns, category.browser_keywords,
                                              category.format_prompt)) {
    return std::unexpected(std::move(*message));
  }

  auto guard = database.lock();
  const std::string patterns_text = models::string_list_to_text(category.process_patterns);
  const std::string keywords_text = models::string_list_to_text(category.browser_keywords);
  const std::optional<std::string> overrides_text =
      category.overrides ? std::optional<std::string>(models::overrides_to_text(*category.overrides)) : std::nullopt;
  // sort_order and created_at are deliberately left out: positions change only by reordering.
  auto updated = guard->execute(
      "UPDATE format_categories SET name = ?2, enabled = ?3, process_patterns = ?4, browser_keywords = ?5, "
      "format_prompt = ?6, overrides = ?7 WHERE id = ?1",
      {category.id, category.name, category.enabled, patterns_text, keywords_text, category.format_prompt,
       overrides_text});
  if (!updated) return std::unexpected(std::move(updated.error().message));
  return {};
}

std::expected<void, std::string> delete_format_category(db::Database& database, std::string_view id) {
  auto guard = database.lock();
  auto deleted = guard->execute("DELETE FROM format_categories WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  return {};
}

std::expected<void, std::string> reorder_format_categories(db::Database& database,
                                                           const std::vector<std::string>& ordered_ids) {
  auto guard = database.lock();
  if (ordered_ids.empty()) return {};
  auto statement = guard->prepare("UPDATE format_categories SET sort_order = ?2 WHERE id = ?1");
  if (!statement) return std::unexpected(std::move(statement.error().message));
  std::int32_t position = 0;
  for (const auto& id : ordered_ids) {
    ++position;
    // Each update stands alone: a failure keeps the positions written before it.
    if (auto updated = statement->execute({id, position}); !updated) {
      return std::unexpected(std::move(updated.error().message));
    }
  }
  return {};
}

}  // namespace tamberly::commands
