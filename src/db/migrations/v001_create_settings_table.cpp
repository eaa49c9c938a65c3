/*
 * Creates the settings table in up() and drops it in down(); each is a no-op when the table
 * already exists or is already gone.
 */
#include "db/migrations/v001_create_settings_table.h"

namespace tamberly::db::migrations {

DbResult<void> V001CreateSettingsTable::up(Connection& connection) const {
  return connection.execute_batch(R"sql(
    CREATE TABLE IF NOT EXISTS settings (
      key TEXT PRIMARY KEY,
      value TEXT NOT NULL,
      updated_at TEXT NOT NULL
    );
  )sql");
}

DbResult<void> V001CreateSettingsTable::down(Connection& connection) const {
  return connection.execute_batch("DROP TABLE IF EXISTS settings;");
}

}  // namespace tamberly::db::migrations
