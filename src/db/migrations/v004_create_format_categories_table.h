#pragma once

#include "db/migration.h"

namespace tamberly::db::migrations {

// The format categories, seeded with the built-in ones (embedded default_categories.json).
class V004CreateFormatCategoriesTable final : public Migration {
 public:
  std::uint32_t version() const override { return 4; }
  std::string_view description() const override { return "format_categoriesテーブルを作成しデフォルトカテゴリを挿入"; }
  DbResult<void> up(Connection& connection) const override;
  DbResult<void> down(Connection& connection) const override;
};

}  // namespace tamberly::db::migrations
