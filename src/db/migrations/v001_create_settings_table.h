#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// The key/value table of the user settings (one JSON value per key).
class V001CreateSettingsTable final : public Migration {
 public:
  std::uint32_t version() const override { return 1; }
  std::string_view description() const override { return "settingsテーブルを作成"; }
  DbResult<void> up(Connection& connection) const override;
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
