#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// Replaces the history's trigram index with two indexes that answer the substring search exactly,
// so a search counts its matches without reading a row:
// - history_text_index: the three texts with ASCII letters in lower case (as LIKE compares them),
//   trigram tokens compared case-sensitively; serves queries of three or more characters;
// - history_short_index: every one- and two-character substring of the same texts, as one hex token
//   each; serves queries of one and two characters.
// Also history_order, the number of neighbouring rows (in rowid order) whose created_at goes down:
// while it is zero, the newest-first listing is plain descending rowid order, which the indexes
// give directly. Triggers keep all three in step with the table, also for changes made by other
// programs. The indexes are keyed by history's rowid, which the program never changes; a VACUUM run
// by hand may renumber it (history has no INTEGER PRIMARY KEY): setting user_version back to 5 then
// makes the next start build all three anew.
class V006CreateExactHistorySearchIndexes final : public Migration {
 public:
  std::uint32_t version() const override { return 6; }
  std::string_view description() const override { return "履歴の検索インデックスを作り直す"; }
  DbResult<void> up(Connection& connection) const override;
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
