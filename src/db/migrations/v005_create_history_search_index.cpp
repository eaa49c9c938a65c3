#include "db/migrations/v005_create_history_search_index.h"

namespace tamberly::db::migrations {

// External content: the index keeps only the trigrams and reads the texts from `history` by rowid.
// The program never runs VACUUM (which may renumber the rowids of a table without an INTEGER PRIMARY
// KEY); after one made by hand, "INSERT INTO history_fts(history_fts) VALUES ('rebuild')" renews it.
//
// The pages list newest first with ties in reverse insertion order (created_at DESC, rowid DESC). The
// descending index of v002 keeps ties in ascending rowid order, so every page sorted the whole table;
// an ascending index read backwards gives exactly that order and lets a deep page skip index entries.
DbResult<void> V005CreateHistorySearchIndex::up(Connection& connection) const {
  return connection.execute_batch(R"sql(
    CREATE INDEX IF NOT EXISTS idx_history_created_at_ascending ON history(created_at);
    CREATE VIRTUAL TABLE IF NOT EXISTS history_fts USING fts5(
      original_text, translated_text, output_text,
      content = 'history', content_rowid = 'rowid', tokenize = 'trigram'
    );
    CREATE TRIGGER IF NOT EXISTS history_fts_after_insert AFTER INSERT ON history BEGIN
      INSERT INTO history_fts (rowid, original_text, translated_text, output_text)
        VALUES (new.rowid, new.original_text, new.translated_text, new.output_text);
    END;
    CREATE TRIGGER IF NOT EXISTS history_fts_after_delete AFTER DELETE ON history BEGIN
      INSERT INTO history_fts (history_fts, rowid, original_text, translated_text, output_text)
        VALUES ('delete', old.rowid, old.original_text, old.translated_text, old.output_text);
    END;
    CREATE TRIGGER IF NOT EXISTS history_fts_after_update AFTER UPDATE ON history BEGIN
      INSERT INTO history_fts (history_fts, rowid, original_text, translated_text, output_text)
        VALUES ('delete', old.rowid, old.original_text, old.translated_text, old.output_text);
      INSERT INTO history_fts (rowid, original_text, translated_text, output_text)
        VALUES (new.rowid, new.original_text, new.translated_text, new.output_text);
    END;
    INSERT INTO history_fts (history_fts) VALUES ('rebuild');
  )sql");
}

DbResult<void> V005CreateHistorySearchIndex::down(Connection& connection) const {
  return connection.execute_batch(
      "DROP TRIGGER IF EXISTS history_fts_after_update;"
      "DROP TRIGGER IF EXISTS history_fts_after_delete;"
      "DROP TRIGGER IF EXISTS history_fts_after_insert;"
      "DROP TABLE IF EXISTS history_fts;"
      "DROP INDEX IF EXISTS idx_history_created_at_ascending;");
}

}  // namespace tamberly::db::migrations
