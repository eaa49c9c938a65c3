#include "db/app_database.h"

#include "core/paths.h"

#include <fmt/format.h>

namespace tamberly::db {

std::expected<std::unique_ptr<Database>, std::string> open_app_database() {
  const auto folder = core::app_data_dir();
  if (!folder) return std::unexpected(fmt::format("app_data_dirの取得に失敗: {}", folder.error()));
  // Database::open creates the folder together with any missing parent.
  return Database::open(*folder / kDatabaseFileName);
}

}  // namespace tamberly::db
