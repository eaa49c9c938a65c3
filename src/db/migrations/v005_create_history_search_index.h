#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// A full-text index of the history's three texts (FTS5, trigram tokenizer) that serves the substring
// search, kept in step with the table by triggers; existing rows are indexed when it is created. Also
// an index in the pages' own order, so a deep page is read without sorting the table.
class V005CreateHistorySearchIndex final : public Migration {
 public:
  std::uint32_t version() const override { return 5; }
  std::string_view description() const override { return "履歴の検索インデックスを作成"; }
  DbResult<void> up(Connection& connection) const override;
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
