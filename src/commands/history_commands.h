// The history tab's commands: one page of past dictations (newest first), one page of those whose
// texts contain a search text, and deleting one dictation.
//
// Each body takes the shared Database and its typed arguments; a failure is the text the web
// interface receives: a database failure is SQLite's own message, without prefix. The two reading
// bodies run on a read connection (beside the writer and other readers, count and page from one
// snapshot); the deletion takes the Database lock. Each holds its connection only for its statements.
#pragma once

#include "db/database.h"
#include "models/history.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace tamberly::commands {

// The longest search text, in characters (not bytes).
inline constexpr std::size_t kMaxHistoryQueryChars = 200;

// get_history: offset, limit.
struct GetHistoryArgs {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

// search_history: query, offset, limit.
struct SearchHistoryArgs {
  std::string query;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

// delete_history_entry: id.
struct DeleteHistoryEntryArgs {
  std::string id;
};

// `limit` entries from `offset` on, newest first; totalCount is the number of all rows.
std::expected<models::HistoryPage, std::string> get_history(db::Database& database, const GetHistoryArgs& args);

// As get_history over the rows whose original, translated or output text contains `query` literally
// (ASCII letters without regard to case); totalCount counts every match. A query of more than 200
// characters is refused before the database is touched.
std::expected<models::HistoryPage, std::string> search_history(db::Database& database, const SearchHistoryArgs& args);

// Answers JSON null; also when no dictation had that id.
std::expected<void, std::string> delete_history_entry(db::Database& database, const DeleteHistoryEntryArgs& args);

}  // namespace tamberly::commands
