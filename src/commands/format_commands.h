// The format-category tab's commands: list, add, update, delete and reorder the categories.
//
// Each body takes the shared Database and its typed arguments; a failure is the text the web
// interface receives: a validation message, or a database failure as SQLite's own message, without
// prefix. Validation runs before the Database lock is taken; the bodies hold the lock only for their
// statements, and the listing reads on a read connection instead. Updating or deleting an id without a row succeeds and
// changes nothing. No statement runs inside a transaction: a reorder that fails half-way keeps the positions written
// before the failure (the web interface puts its own previous order back).
#pragma once

#include "db/database.h"
#include "models/format_category.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::commands {

// Limits of a category, inclusive, counted in characters (not bytes).
inline constexpr std::size_t kMaxCategoryNameChars = 100;
inline constexpr std::size_t kMaxFormatPromptChars = 2000;
inline constexpr std::size_t kMaxCategoryListItems = 50;
inline constexpr std::size_t kMaxCategoryListItemChars = 200;

// add_format_category: name, processPatterns, browserKeywords, formatPrompt.
struct AddFormatCategoryArgs {
  std::string name;
  std::vector<std::string> process_patterns;
  std::vector<std::string> browser_keywords;
  std::string format_prompt;
};

// update_format_category: category (read with models::format_category_from_json).
struct UpdateFormatCategoryArgs {
  models::FormatCategory category;
};

// delete_format_category: id.
struct DeleteFormatCategoryArgs {
  std::string id;
};

// reorder_format_categories: orderedIds.
struct ReorderFormatCategoriesArgs {
  std::vector<std::string> ordered_ids;
};

// The message of the first rule the values break, or none when they pass:
//   "カテゴリ名を入力してください"                         name blank after trimming Unicode white space
//   "カテゴリ名は100文字以内で入力してください"             name (untrimmed) over 100 characters
//   "フォーマットプロンプトは2000文字以内で入力してください" prompt over 2000 characters
//   "プロセスパターンは50件以内で設定してください"           more than 50 process patterns
//   "ブラウザキーワードは50件以内で設定してください"         more than 50 browser keywords
//   "プロセスパターンは1件200文字以内で入力してください"     a process pattern over 200 characters
//   "ブラウザキーワードは1件200文字以内で入力してください"   a browser keyword over 200 characters
// Empty or repeated patterns and keywords and an empty prompt pass.
std::optional<std::string> validate_format_category(std::string_view name,
                                                    const std::vector<std::string>& process_patterns,
                                                    const std::vector<std::string>& browser_keywords,
                                                    std::string_view format_prompt);

// Every category, enabled or not, in ascending sortOrder.
std::expected<std::vector<models::FormatCategory>, std::string> list_format_categories(db::Database& database);

// Adds an enabled category without overrides after the last position and answers it.
std::expected<models::FormatCategory, std::string> add_format_category(db::Database& database,
                                                                       const AddFormatCategoryArgs& args);

// Stores the record's name, enabled, lists, prompt and overrides; its sortOrder and createdAt are
// never written. Answers JSON null.
std::expected<void, std::string> update_format_category(db::Database& database, const UpdateFormatCategoryArgs& args);

// Answers JSON null; also when no category had that id. Nothing renumbers the others.
std::expected<void, std::string> delete_format_category(db::Database& database, const DeleteFormatCategoryArgs& args);

// Gives the listed categories the positions 1, 2, 3 ... in list order; an unknown id uses up its
// position, categories not listed keep theirs. Answers JSON null.
std::expected<void, std::string> reorder_format_categories(db::Database& database,
                                                           const ReorderFormatCategoriesArgs& args);

}  // namespace tamberly::commands
