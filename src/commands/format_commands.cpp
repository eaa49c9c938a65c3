/*
 * Checks the category values, then forwards each format-category command to the category
 * repository and keeps only the message text of any repository error. Listing reads through
 * database.read(). Adding, updating, deleting and reordering each take database.lock() around
 * their single repository call. Add and update validate before that lock is taken, so a refused
 * value neither waits for the lock nor holds it.
 */
#include "commands/format_commands.h"

#include "core/unicode.h"
#include "core/utf8.h"
#include "db/format_category_repo.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamberly::commands {
namespace {

// Counts characters with core::char_count, not bytes, so a pattern of 200 multi-byte characters
// still passes the 200 limit; any_of stops at the first item that is too long.
bool any_longer_than(const std::vector<std::string>& items, std::size_t max_chars) {
  return std::ranges::any_of(items, [&](const std::string& item) { return core::char_count(item) > max_chars; });
}

}  // namespace

std::optional<std::string> validate_format_category(std::string_view name,
                                                    const std::vector<std::string>& process_patterns,
                                                    const std::vector<std::string>& browser_keywords,
                                                    std::string_view format_prompt) {
  // The order of the checks decides which single message answers: a blank name together with 60
  // process patterns answers only the name message.
  if (core::trim_unicode_whitespace(name).empty()) return "カテゴリ名を入力してください";
  if (core::char_count(name) > kMaxCategoryNameChars) {
    return fmt::format("カテゴリ名は{}文字以内で入力してください", kMaxCategoryNameChars);
  }
  if (core::char_count(format_prompt) > kMaxFormatPromptChars) {
    return fmt::format("フォーマットプロンプトは{}文字以内で入力してください", kMaxFormatPromptChars);
  }
  // Counts are checked before item lengths, so 51 patterns of 300 characters each answer the count
  // message, not the length message.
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
  auto reader = database.read();
  auto categories = db::load_format_categories(*reader);
  // The repository error carries more than text; only its message is moved out for the web
  // interface.
  if (!categories) return std::unexpected(std::move(categories.error().message));
  return std::move(*categories);
}

std::expected<models::FormatCategory, std::string> add_format_category(db::Database& database,
                                                                       const AddFormatCategoryArgs& args) {
  if (auto message =
          validate_format_category(args.name, args.process_patterns, args.browser_keywords, args.format_prompt)) {
    return std::unexpected(std::move(*message));
  }
  // The guard lives until the return, so the insert and the move of its result both happen under
  // the lock.
  auto guard = database.lock();
  auto category =
      db::insert_format_category(*guard, args.name, args.process_patterns, args.browser_keywords, args.format_prompt);
  if (!category) return std::unexpected(std::move(category.error().message));
  return std::move(*category);
}

std::expected<void, std::string> update_format_category(db::Database& database, const UpdateFormatCategoryArgs& args) {
  const auto& category = args.category;
  if (auto message = validate_format_category(category.name, category.process_patterns, category.browser_keywords,
                                              category.format_prompt)) {
    return std::unexpected(std::move(*message));
  }
  auto guard = database.lock();
  auto updated = db::update_format_category(*guard, category);
  if (!updated) return std::unexpected(std::move(updated.error().message));
  return {};
}

// Nothing is validated here: any id, an empty one included, goes straight to the repository under
// the lock.
std::expected<void, std::string> delete_format_category(db::Database& database, const DeleteFormatCategoryArgs& args) {
  auto guard = database.lock();
  auto deleted = db::delete_format_category(*guard, args.id);
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  return {};
}

std::expected<void, std::string> reorder_format_categories(db::Database& database,
                                                           const ReorderFormatCategoriesArgs& args) {
  auto guard = database.lock();
  auto reordered = db::reorder_format_categories(*guard, args.ordered_ids);
  if (!reordered) return std::unexpected(std::move(reordered.error().message));
  return {};
}

}  // namespace tamberly::commands
