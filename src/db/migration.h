// Versioned schema changes. A file's schema version is SQLite's header field user_version (0 in a
// new file); each migration raises it by committing its change together with its version.
#pragma once

#include "db/connection.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tamberly::db {

// One schema change. Implementations hold no data.
class Migration {
 public:
  virtual ~Migration() = default;
  // The schema version this migration produces.
  virtual std::uint32_t version() const = 0;
  // For log records only.
  virtual std::string_view description() const = 0;
  virtual DbResult<void> up(Connection& connection) const = 0;
  // Reverses the change. The program itself never calls it.
  virtual DbResult<void> down(Connection& connection) const = 0;
};

// The program's migrations in ascending version order (the order they are applied in).
std::span<const Migration* const> all_migrations();

// Applies, in list order, every migration whose version is above the file's current version, each in
// a transaction of its own together with the new user_version. A failing migration is rolled back
// and ends the run; those before it stay committed, so the next run resumes after them.
// Fails with a text such as "マイグレーション v003 の適用に失敗: no such table: x".
std::expected<void, std::string> run_migrations(Connection& connection, std::span<const Migration* const> migrations);

}  // namespace tamberly::db
