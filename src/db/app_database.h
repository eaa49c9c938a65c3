// The program's own database: "Tamberly.db" in the application-data folder.
#pragma once

#include "db/database.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tamberly::db {

inline constexpr std::string_view kDatabaseFileName = "Tamberly.db";

// The database step of start-up: resolves the application-data folder ($XDG_DATA_HOME/tamberly,
// created when missing) and opens, configures and migrates "Tamberly.db" in it (Database::open).
// The error text is what start-up fails with, e.g. "app_data_dirの取得に失敗: ..." or
// "マイグレーション実行に失敗: ...".
std::expected<std::unique_ptr<Database>, std::string> open_app_database();

}  // namespace tamberly::db
