// The table `history`: one row per finished dictation, written once by the processing task and read
// and deleted by the history tab. Rows are never updated.
//
// The writing functions expect their caller to hold the Database lock for the whole call; the reading
// ones run on any connection, a read connection included (db/database.h).
#pragma once

#include "db/connection.h"
#include "models/history.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::db {

// What the pipeline knows of a finished dictation; the insert adds the id and the time.
struct NewHistoryEntry {
  std::string original_text;
  std::optional<std::string> translated_text;
  std::string output_text;
  std::string transcription_language;
  std::optional<std::string> output_language;
  std::string transcription_mode;
  std::string transcription_model;
  std::uint64_t duration_ms = 0;
};

// Writes the row with a new UUID v4 and now_utc_iso8601 as created_at and returns it as stored.
DbResult<models::HistoryEntry> insert_history_entry(Connection& connection, const NewHistoryEntry& entry);

// Maps a row of the ten columns in table order (id ... created_at). A column of another type than the
// table declares (a NULL in a NOT NULL text column, a duration that is no non-negative integer)
// throws DbException, which the query helpers hand back as the DbError of the whole query.
models::HistoryEntry read_history_row(const Row& row);

// One page, newest first (created_at, then insertion order), with the number of all rows. Count and
// page are read from one snapshot, so they agree. Offset and
// limit beyond 64-bit signed range are taken as that range's maximum (no more rows exist).
DbResult<models::HistoryPage> load_history_page(Connection& connection, std::uint64_t offset, std::uint64_t limit);

// As load_history_page, over the rows whose original, translated or output text contains `query` as
// a substring (SQLite LIKE: ASCII letters without regard to case, everything else exactly; '%', '_'
// and '\' in the query match only themselves). An empty query matches every row. Answered from the
// search indexes (history_text_index, history_short_index) for every query length: the count reads
// no row, and the page reads only its own rows while rowids follow created_at (history_order).
// Count and page are read from one snapshot, so they agree also beside a writer on another
// connection.
DbResult<models::HistoryPage> search_history_page(Connection& connection, std::string_view query, std::uint64_t offset,
                                                  std::uint64_t limit);

// Removes the row with `id`; no row with that id is no error.
DbResult<void> delete_history_entry(Connection& connection, std::string_view id);

}  // namespace tamberly::db
