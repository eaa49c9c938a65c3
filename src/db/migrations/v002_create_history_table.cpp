/*
 * Creates the history table and its created_at index in up(); down() removes the index first, then
 * the table.
 */
#include "db/migrations/v002_create_history_table.h"

namespace tamberly::db::migrations {

DbResult<void> V002CreateHistoryTable::up(Connection& connection) const {
  // With IF NOT EXISTS, an existing history table keeps its own columns as they are; only
  // translated_text and output_language may be NULL.
  return connection.execute_batch(R"sql(
    CREATE TABLE IF NOT EXISTS history (
      id TEXT PRIMARY KEY,
      original_text TEXT NOT NULL,
      translated_text TEXT,
      output_text TEXT NOT NULL,
      transcription_language TEXT NOT NULL,
      output_language TEXT,
      transcription_mode TEXT NOT NULL,
      transcription_model TEXT NOT NULL,
      duration_ms INTEGER NOT NULL,
      created_at TEXT NOT NULL
    );
    CREATE INDEX IF NOT EXISTS idx_history_created_at ON history(created_at DESC);
  )sql");
}

DbResult<void> V002CreateHistoryTable::down(Connection& connection) const {
  return connection.execute_batch(
      "DROP INDEX IF EXISTS idx_history_created_at;"
      "DROP TABLE IF EXISTS history;");
}

}  // namespace tamberly::db::migrations
