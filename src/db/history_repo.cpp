/*
 * Writes, pages and deletes rows of the history table through a Connection. insert_history_entry
 * builds the whole record first, binds its ten fields in kInsert's placeholder order and returns
 * that record; read_history_row maps the same ten columns by index and serves as the row callback
 * of the page query. load_history_page opens a ReadSnapshot before counting and keeps it in scope
 * until it returns, so the count and the page come from the same rows.
 */
#include "db/history_repo.h"

#include "core/time_util.h"
#include "core/uuid.h"
#include "db/read_snapshot.h"
#include "db/saturate.h"

namespace tamberly::db {
namespace {

// ?1 to ?10 follow the column list; the bind list in insert_history_entry must keep this order.
constexpr std::string_view kInsert =
    "INSERT INTO history (id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// The page query selects the ten columns in table order, as read_history_row expects them. Equal
// created_at values (several dictations within one second) fall back to insertion order, so the pages
// of one listing neither repeat nor skip an entry.
constexpr std::string_view kPageQuery =
    "SELECT id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at "
    "FROM history ORDER BY created_at DESC, rowid DESC LIMIT ?1 OFFSET ?2";

DbResult<std::uint64_t> read_count(Connection& connection, std::string_view sql, SqlParams params) {
  return connection.query_one(sql, params, [](const Row& row) { return row.get<std::uint64_t>(0); });
}

}  // namespace

// Each call makes a new id, so inserting the same entry twice stores two rows.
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
  // The returned duration goes through the same saturate_to_int64 as the bound value, so the
  // record equals the stored row.
  stored.duration_ms = static_cast<std::uint64_t>(saturate_to_int64(stored.duration_ms));
  return stored;
}

// Indexes 0 to 9 must match the SELECT list of kPageQuery and the column list of the search
// statements.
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
  auto snapshot = ReadSnapshot::begin(connection);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // The total counts every row, independent of offset and limit, so an offset past the end still
  // reports it with an empty page.
  auto total = read_count(connection, "SELECT COUNT(*) FROM history", {});
  if (!total) return std::unexpected(std::move(total.error()));
  // The page query takes LIMIT as ?1 and OFFSET as ?2, so limit is bound first.
  auto entries = connection.query(kPageQuery, {saturate_to_int64(limit), saturate_to_int64(offset)}, read_history_row);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return models::HistoryPage{.entries = std::move(*entries), .total_count = *total};
}

DbResult<void> delete_history_entry(Connection& connection, std::string_view id) {
  auto deleted = connection.execute("DELETE FROM history WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

}  // namespace tamberly::db
