// Small helpers shared by the database tests.
#pragma once

#include "db/database.h"
#include "db/migration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace tamberly::db::testing {

// Records a non-fatal failure with the open error and returns null, so callers follow it with
// ASSERT_TRUE. migrations defaults to the full list.
inline std::unique_ptr<Database> open_or_fail(const std::filesystem::path& path,
                                              std::span<const Migration* const> migrations = all_migrations()) {
  auto database = Database::open(path, migrations);
  EXPECT_TRUE(database) << database.error();
  return database ? std::move(*database) : nullptr;
}

// The first `count` migrations of the program: a file built with them is at schema version `count`.
inline std::vector<const Migration*> first_migrations(std::size_t count) {
  const auto all = all_migrations();
  // count is used as given, so it must not exceed the number of migrations.
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)};
}

template <typename T>
T scalar(Database& database, std::string_view sql) {
  auto guard = database.lock();
  auto value = guard->query_one(sql, {}, [](const Row& row) { return row.get<T>(0); });
  EXPECT_TRUE(value) << sql << ": " << value.error().message;
  return value ? *value : T{};
}

// Works like scalar but collects column 0 of every row, or returns an empty vector after recording
// the failure.
inline std::vector<std::string> strings(Database& database, std::string_view sql) {
  auto guard = database.lock();
  auto rows = guard->query(sql, {}, [](const Row& row) { return row.get<std::string>(0); });
  EXPECT_TRUE(rows) << sql << ": " << rows.error().message;
  return rows ? *rows : std::vector<std::string>{};
}

}  // namespace tamberly::db::testing
