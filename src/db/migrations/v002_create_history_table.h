#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// The history of finished dictations, newest first by its index.
class V002CreateHistoryTable final : public Migration {
 public:
  std::uint32_t version() const override { return 2; }
  std::string_view description() const override { return "historyテーブルを作成"; }
  DbResult<void> up(Connection& connection) const override;
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
