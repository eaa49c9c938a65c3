#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// The built-in format categories learn the process names of the common Linux applications of their
// kind. Only a category whose process list is still exactly as the program shipped it gets them: a
// list the user edited is left as the user made it, and a deleted category stays deleted.
class V007AddLinuxProcessNames final : public Migration {
 public:
  std::uint32_t version() const override { return 7; }
  std::string_view description() const override { return "組み込みカテゴリにLinuxのプロセス名を追加"; }
  DbResult<void> up(Connection& connection) const override;
  // Takes the names away again from a category whose list is still exactly what up() made of it.
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
