#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// The user dictionary and the free-text formatting rules.
class V003CreateDictionaryAndRulesTables final : public Migration {
 public:
  std::uint32_t version() const override { return 3; }
  std::string_view description() const override { return "user_dictionaryテーブルとprompt_rulesテーブルを作成"; }
  DbResult<void> up(Connection& connection) const override;
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
