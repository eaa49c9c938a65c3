#include "db/dictionary_repo.h"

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
  models::UserDictionaryEntry entry{
      .id = core::new_uuid_v4(),
      .reading = std::string(reading),
      .display = std::string(display),
      .created_at = core::now_utc_iso8601(),
  };
  auto inserted =
      connection.execute("INSERT INTO user_dictionary (id, reading, display, created_at) VALUES (?1, ?2, ?3, ?4)",
                         {entry.id, entry.reading, entry.display, entry.created_at});
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return entry;
}

DbResult<void> delete_dictionary_entry(Connection& connection, std::string_view id) {
  auto deleted = connection.execute("DELETE FROM user_dictionary WHERE id = ?1", {id});
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

DbResult<void> clear_dictionary_entries(Connection& connection) {
  auto deleted = connection.execute("DELETE FROM user_dictionary");
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

}  // namespace tamberly::db
