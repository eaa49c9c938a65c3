/*
 * Passes the history tab's requests to the history repository and reduces any repository error to
 * its message text. Both page reads use database.read(); the deletion holds database.lock() for
 * its single call.
 */
#include "commands/history_commands.h"

#include "core/utf8.h"
#include "db/history_repo.h"

#include <fmt/format.h>

namespace tamberly::commands {

std::expected<models::HistoryPage, std::string> get_history(db::Database& database, const GetHistoryArgs& args) {
  auto reader = database.read();
  auto page = db::load_history_page(*reader, args.offset, args.limit);
  if (!page) return std::unexpected(std::move(page.error().message));
  return std::move(*page);
}

std::expected<models::HistoryPage, std::string> search_history(db::Database& database, const SearchHistoryArgs& args) {
  // A 200-character query passes and a 201-character one fails; offset and limit reach the
  // repository exactly as given, zero included.
  if (core::char_count(args.query) > kMaxHistoryQueryChars) {
    return std::unexpected(fmt::format("検索クエリは{}文字以内で入力してください", kMaxHistoryQueryChars));
  }
  auto reader = database.read();
  auto page = db::search_history_page(*reader, args.query, args.offset, args.limit);
  if (!page) return std::unexpected(std::move(page.error().message));
  return std::move(*page);
}

std::expected<void, std::string> delete_history_entry(db::Database& database, const DeleteHistoryEntryArgs& args) {
  auto guard = database.lock();
  auto deleted = db::delete_history_entry(*guard, args.id);
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  return {};
}

}  // namespace tamberly::commands
