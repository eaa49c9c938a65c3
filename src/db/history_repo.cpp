#include "db/history_repo.h"

#include "core/time_util.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "db/like_pattern.h"

#include <limits>

namespace tamberly::db {
namespace {

constexpr std::string_view kInsert =
    "INSERT INTO history (id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Both page queries select the ten columns in table order, as read_history_row expects them. Equal
// created_at values (several dictations within one second) fall back to insertion order, so the pages
// of one listing neither repeat nor skip an entry.
constexpr std::string_view kPageQuery =
    "SELECT id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at "
    "FROM history ORDER BY created_at DESC, rowid DESC LIMIT ?1 OFFSET ?2";

// Queries of at least this many characters are served by the trigram index (history_fts); shorter
// ones have no trigram to look up and scan the table.
constexpr std::size_t kIndexedQueryMinChars = 3;

// The index offers every row that holds the query's trigrams in sequence in one column, with case
// folded beyond ASCII; the LIKE test on those rows keeps exactly the rows the plain scan finds. The
// count of all matches comes with each row of the page (one pass); ?1 the LIKE pattern, ?4 the phrase.
constexpr std::string_view kIndexedSearchQuery =
    "SELECT id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at, COUNT(*) OVER () "
    "FROM history "
    "WHERE rowid IN (SELECT rowid FROM history_fts WHERE history_fts MATCH ?4) "
    "AND (original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE "
    "'\\') "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3";

constexpr std::string_view kIndexedSearchCount =
    "SELECT COUNT(*) FROM history "
    "WHERE rowid IN (SELECT rowid FROM history_fts WHERE history_fts MATCH ?2) "
    "AND (original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE "
    "'\\')";

// The query as one FTS5 phrase: quoted, its own quotes doubled, so no character has a meaning of its own.
std::string fts_phrase(std::string_view query) {
  std::string phrase = "\"";
  for (const char c : query) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  phrase += '"';
  return phrase;
}

constexpr std::string_view kSearchCount =
    "SELECT COUNT(*) FROM history "
    "WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE '\\'";

constexpr std::string_view kSearchQuery =
    "SELECT id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at "
    "FROM history "
    "WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE '\\' "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3";

// SQLite takes LIMIT and OFFSET as signed 64-bit values and reads a negative limit as "no limit" and a
// negative offset as 0; a larger unsigned value must therefore saturate, not wrap.
std::int64_t saturate_to_int64(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > kMax ? kMax : value);
}

DbResult<std::uint64_t> read_count(Connection& connection, std::string_view sql, SqlParams params) {
  return connection.query_one(sql, params, [](const Row& row) { return row.get<std::uint64_t>(0); });
}

}  // namespace

DbResult<models::HistoryEntry> insert_history_entry(Connection& connection, const NewHistoryEntry& entry) {
  models::HistoryEntry stored{
      .id = core::new_uuid_v4(),
      .original_text = entry.original_text,
      .translated_text = entry.translated_text,
      .output_text = entry.output_text,
      .transcription_language = entry.transcription_language,
      .output_language = entry.output_language,
      .transcription_mode = entry.transcription_mode,
      .transcription_model = entry.transcription_model,
      .duration_ms = entry.duration_ms,
      .created_at = core::now_utc_iso8601(),
  };
  // A duration beyond the signed column range cannot come from a real recording; keep the largest.
  auto inserted = connection.execute(
      kInsert, {stored.id, stored.original_text, stored.translated_text, stored.output_text,
                stored.transcription_language, stored.output_language, stored.transcription_mode,
                stored.transcription_model, saturate_to_int64(stored.duration_ms), stored.created_at});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  stored.duration_ms = static_cast<std::uint64_t>(saturate_to_int64(stored.duration_ms));
  return stored;
}

models::HistoryEntry read_history_row(const Row& row) {
  return models::HistoryEntry{
      .id = row.get<std::string>(0),
      .original_text = row.get<std::string>(1),
      .translated_text = row.get<std::optional<std::string>>(2),
      .output_text = row.get<std::string>(3),
      .transcription_language = row.get<std::string>(4),
      .output_language = row.get<std::optional<std::string>>(5),
      .transcription_mode = row.get<std::string>(6),
      .transcription_model = row.get<std::string>(7),
      .duration_ms = row.get<std::uint64_t>(8),
      .created_at = row.get<std::string>(9),
  };
}

DbResult<models::HistoryPage> load_history_page(Connection& connection, std::uint64_t offset, std::uint64_t limit) {
  auto total = read_count(connection, "SELECT COUNT(*) FROM history", {});
  if (!total) return std::unexpected(std::move(total.error()));
  auto entries = connection.query(kPageQuery, {saturate_to_int64(limit), saturate_to_int64(offset)}, read_history_row);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return models::HistoryPage{.entries = std::move(*entries), .total_count = *total};
}

DbResult<models::HistoryPage> search_history_page(Connection& connection, std::string_view query, std::uint64_t offset,
                                                  std::uint64_t limit) {
  const std::string pattern = "%" + escape_like_pattern(query) + "%";
  if (core::char_count(query) >= kIndexedQueryMinChars) {
    const std::string phrase = fts_phrase(query);
    std::uint64_t total = 0;
    auto entries =
        connection.query(kIndexedSearchQuery, {pattern, saturate_to_int64(limit), saturate_to_int64(offset), phrase},
                         [&total](const Row& row) {
                           total = row.get<std::uint64_t>(10);
                           return read_history_row(row);
                         });
    if (!entries) return std::unexpected(std::move(entries.error()));
    if (entries->empty()) {
      // A page past the end (or of no rows) carries no count: ask for it.
      auto counted = read_count(connection, kIndexedSearchCount, {pattern, phrase});
      if (!counted) return std::unexpected(std::move(counted.error()));
      total = *counted;
    }
    return models::HistoryPage{.entries = std::move(*entries), .total_count = total};
  }
  auto total = read_count(connection, kSearchCount, {pattern});
  if (!total) return std::unexpected(std::move(total.error()));
  auto entries =
      connection.query(kSearchQuery, {pattern, saturate_to_int64(limit), saturate_to_int64(offset)}, read_history_row);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return models::HistoryPage{.entries = std::move(*entries), .total_count = *total};
}

DbResult<void> delete_history_entry(Connection& connection, std::string_view id) {
  auto deleted = connection.execute("DELETE FROM history WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

}  // namespace tamberly::db
