#include "db/migrations/v003_create_dictionary_and_rules_tables.h"

namespace tamberly::db::migrations {

DbResult<void> V003CreateDictionaryAndRulesTables::up(Connection& connection) const {
  // `reading` is deliberately not unique: the user may map one reading to several display forms.
  return connection.execute_batch(R"sql(
    CREATE TABLE IF NOT EXISTS user_dictionary (
      id TEXT PRIMARY KEY,
      reading TEXT NOT NULL,
      display TEXT NOT NULL,
      created_at TEXT NOT NULL
    );
    CREATE TABLE IF NOT EXISTS prompt_rules (
      id TEXT PRIMARY KEY,
      content TEXT NOT NULL,
      sort_order INTEGER NOT NULL,
      created_at TEXT NOT NULL
    );
  )sql");
}

DbResult<void> V003CreateDictionaryAndRulesTables::down(Connection& connection) const {
  return connection.execute_batch(
      "DROP TABLE IF EXISTS prompt_rules;"
      "DROP TABLE IF EXISTS user_dictionary;");
}

}  // namespace tamberly::db::migrations
