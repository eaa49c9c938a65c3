// The commands with which the web interface keeps the user's format categories.
//
// Each command takes the Database lock for its statements only; validation runs before the lock is
// taken. Errors are texts for the web interface: a validation message, or the database library's
// own message on a database failure. Deleting or updating an id without a row succeeds and changes
// nothing. No command runs its statements inside a transaction: a reorder that fails half-way keeps
// the positions written before the failure (the web interface restores its own order then).
//
// Thread-safety: every function may be called from any thread; the Database lock orders them.
#pragma once

#include "db/database.h"
#include "models/format_category.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::commands {

// Limits of a category, inclusive, counted in characters (Unicode scalar values).
inline constexpr std::size_t kMaxCategoryNameChars = 100;
inline constexpr std::size_t kMaxFormatPromptChars = 2000;
inline constexpr std::size_t kMaxCategoryListItems = 50;
inline constexpr std::size_t kMaxCategoryListItemChars = 200;

// The message of the first rule the values break, or none when they pass:
//   "カテゴリ名を入力してください"                       name blank after trimming Unicode white space
//   "カテゴリ名は100文字以内で入力してください"           name (untrimmed) over 100 characters
//   "フォーマットプロンプトは2000文字以内で入力してください" prompt over 2000 characters
//   "プロセスパターンは50件以内で設定してください"         more than 50 process patterns
//   "ブラウザキーワードは50件以内で設定してください"       more than 50 browser keywords
//   "プロセスパターンは1件200文字以内で入力してください"   a process pattern over 200 characters
//   "ブラウザキーワードは1件200文字以内で入力してください" a browser keyword over 200 characters
std::optional<std::string> validate_format_category(std::string_view name,
                                                    const std::vector<std::string>& process_patterns,
                                                    const std::vector<std::string>& browser_keywords,
                                                    std::string_view format_prompt);

// Every category, enabled or not, in list order.
std::expected<std::vector<models::FormatCategory>, std::string> list_format_categories(db::Database& database);

// Adds an enabled category without overrides at the end of the list (largest position + 1, or 1 in
// an empty table) and returns it. The name is stored as given, untrimmed.
std::expected<models::FormatCategory, std::string> add_format_category(db::Database& database, std::string name,
                                                                       std::vector<std::string> process_patterns,
                                                                       std::vector<std::string> browser_keywords,
                                                                       std::string format_prompt);

// Stores name, enabled, lists, prompt and overrides of the category with `category.id`. Its position
// and creation time are never written here.
std::expected<void, std::string> update_format_category(db::Database& database, const models::FormatCategory& category);

std::expected<void, std::string> delete_format_category(db::Database& database, std::string_view id);

// Gives the categories of `ordered_ids` the positions 1, 2, 3 ... in list order. An unknown id uses
// up its position; categories not in the list keep theirs.
std::expected<void, std::string> reorder_format_categories(db::Database& database,
                                                           const std::vector<std::string>& ordered_ids);

}  // namespace tamberly::commands
