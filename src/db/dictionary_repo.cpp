/*
 * Reads and writes the user_dictionary table through the caller's Connection and returns failures
 * as DbResult values rather than throwing them. Single inserts and deletes run in whatever
 * transaction the caller already has. import_dictionary_rows opens its own BEGIN IMMEDIATE
 * transaction, so it fails when one is already open. Inside that transaction, apply_rows checks
 * for or deletes each row's reading and then adds the row through insert_dictionary_entry.
 */
#include "db/dictionary_repo.h"

#include "core/logging.h"
#include "core/time_util.h"
#include "core/uuid.h"

#include <string>

namespace tamberly::db {

DbResult<std::vector<models::UserDictionaryEntry>> load_dictionary_entries(Connection& connection) {
  // Entries added within one second (an import adds hundreds) share created_at; insertion order
  // keeps their listing stable.
  return connection.query(
      "SELECT id, reading, display, created_at FROM user_dictionary ORDER BY created_at ASC, rowid ASC", {},
      [](const Row& row) {
        return models::UserDictionaryEntry{
            .id = row.get<std::string>(0),
            .reading = row.get<std::string>(1),
            .display = row.get<std::string>(2),
            .created_at = row.get<std::string>(3),
        };
      });
}

DbResult<models::UserDictionaryEntry> insert_dictionary_entry(Connection& connection, std::string_view reading,
                                                              std::string_view display) {
  // The id and timestamp are made here, not by the database, so the returned entry matches the
  // stored row without reading it back.
  models::UserDictionaryEntry entry{
      .id = core::new_uuid_v4(),
      .reading = std::string(reading),
      .display = std::string(display),
      .created_at = core::now_utc_iso8601(),
  };
  auto inserted =
      connection.execute("INSERT INTO user_dictionary (id, reading, display, created_at) VALUES (?1, ?2, ?3, ?4)",
                         {entry.id, entry.reading, entry.display, entry.created_at});
  // The changed-row count is dropped; only a statement failure counts as an error.
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return entry;
}

DbResult<void> delete_dictionary_entry(Connection& connection, std::string_view id) {
  // Deleting zero rows is still a success, since only a failed statement becomes an error.
  auto deleted = connection.execute("DELETE FROM user_dictionary WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

DbResult<void> clear_dictionary_entries(Connection& connection) {
  auto deleted = connection.execute("DELETE FROM user_dictionary");
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

namespace {

DbResult<std::vector<models::UserDictionaryEntry>> apply_rows(Connection& connection,
                                                              const std::vector<DictionaryRow>& rows,
                                                              DictionaryImportMode mode) {
  std::vector<models::UserDictionaryEntry> inserted;
  for (const auto& row : rows) {
    // Skip checks each row against the table as it stands now, including rows inserted earlier in
    // this import, so of two rows with the same reading only the first is kept.
    if (mode == DictionaryImportMode::Skip) {
      auto exists =
          connection.query_one("SELECT EXISTS(SELECT 1 FROM user_dictionary WHERE reading = ?1)", {row.reading},
                               [](const Row& result) { return result.get<std::int64_t>(0) != 0; });
      if (!exists) return std::unexpected(std::move(exists.error()));
      if (*exists) {
        core::logger("tamberly::db::dictionary_repo")->debug("既存エントリをスキップ: {}", row.reading);
        continue;
      }
    } else {
      // Overwrite also deletes rows inserted earlier in this import, so of two rows with the same
      // reading only the last one survives.
      auto deleted = connection.execute("DELETE FROM user_dictionary WHERE reading = ?1", {row.reading});
      if (!deleted) return std::unexpected(std::move(deleted.error()));
    }
    auto entry = insert_dictionary_entry(connection, row.reading, row.display);
    if (!entry) return std::unexpected(std::move(entry.error()));
    inserted.push_back(std::move(*entry));
  }
  return inserted;
}

}  // namespace

DbResult<std::vector<models::UserDictionaryEntry>> import_dictionary_rows(Connection& connection,
                                                                          const std::vector<DictionaryRow>& rows,
                                                                          DictionaryImportMode mode) {
  // IMMEDIATE takes the write lock at once, so no other connection can commit between the checks
  // and the inserts.
  if (auto begun = connection.execute_batch("BEGIN IMMEDIATE"); !begun)
    return std::unexpected(std::move(begun.error()));
  auto inserted = apply_rows(connection, rows, mode);
  if (!inserted) {
    (void)connection.execute_batch("ROLLBACK");
    return inserted;
  }
  if (auto committed = connection.execute_batch("COMMIT"); !committed) {
    (void)connection.execute_batch("ROLLBACK");
    return std::unexpected(std::move(committed.error()));
  }
  return inserted;
}

}  // namespace tamberly::db
