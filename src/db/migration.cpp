#include "db/migration.h"

#include "core/logging.h"
#include "db/migrations/v001_create_settings_table.h"
#include "db/migrations/v002_create_history_table.h"
#include "db/migrations/v003_create_dictionary_and_rules_tables.h"
#include "db/migrations/v004_create_format_categories_table.h"
#include "db/migrations/v005_create_history_search_index.h"
#include "db/migrations/v006_create_exact_history_search_indexes.h"
#include "db/migrations/v007_add_linux_process_names.h"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace tamberly::db {
namespace {

std::expected<std::uint32_t, std::string> read_user_version(Connection& connection) {
  auto version =
      connection.query_one("PRAGMA user_version", {}, [](const Row& row) { return row.get<std::int64_t>(0); });
  if (!version) return std::unexpected(version.error().message);
  if (*version < 0 || *version > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(fmt::format("user_version の値が範囲外です (0〜4294967295): {}", *version));
  }
  return static_cast<std::uint32_t>(*version);
}

// Ends a transaction that failed half-way. A failing rollback changes nothing for the caller: the
// run ends with the original error either way, and SQLite rolls back on close.
void roll_back(Connection& connection) {
  if (connection.in_transaction()) (void)connection.execute_batch("ROLLBACK");
}

}  // namespace

std::span<const Migration* const> all_migrations() {
  static const migrations::V001CreateSettingsTable v001;
  static const migrations::V002CreateHistoryTable v002;
  static const migrations::V003CreateDictionaryAndRulesTables v003;
  static const migrations::V004CreateFormatCategoriesTable v004;
  static const migrations::V005CreateHistorySearchIndex v005;
  static const migrations::V006CreateExactHistorySearchIndexes v006;
  static const migrations::V007AddLinuxProcessNames v007;
  static const std::array<const Migration*, 7> list{&v001, &v002, &v003, &v004, &v005, &v006, &v007};
  return list;
}

std::expected<void, std::string> run_migrations(Connection& connection, std::span<const Migration* const> migrations) {
  const auto log = core::logger("tamberly::db::migration");
  const auto first_seen = read_user_version(connection);
  if (!first_seen) return std::unexpected(first_seen.error());
  log->info("データベースバージョン: {} (マイグレーション数: {})", *first_seen, migrations.size());

  for (const Migration* migration : migrations) {
    const std::uint32_t version = migration->version();
    if (version <= *first_seen) continue;

    // IMMEDIATE takes the write lock up front and waits for it within the busy time-out. A deferred
    // transaction would read first and then fail at once ("database is locked") when another
    // process opening the same new file got the write lock in between.
    if (auto begun = connection.execute_batch("BEGIN IMMEDIATE"); !begun) {
      return std::unexpected(fmt::format("トランザクション開始に失敗 (v{:03}): {}", version, begun.error().message));
    }
    // Another process may have applied it while we waited for the lock.
    const auto current = read_user_version(connection);
    if (!current) {
      roll_back(connection);
      return std::unexpected(current.error());
    }
    if (version <= *current) {
      roll_back(connection);
      continue;
    }
    log->info("マイグレーション v{:03} を適用: {}", version, migration->description());
    if (auto applied = migration->up(connection); !applied) {
      roll_back(connection);
      return std::unexpected(fmt::format("マイグレーション v{:03} の適用に失敗: {}", version, applied.error().message));
    }
    if (auto stamped = connection.execute_batch(fmt::format("PRAGMA user_version = {}", version)); !stamped) {
      roll_back(connection);
      return std::unexpected(fmt::format("バージョン更新に失敗 (v{:03}): {}", version, stamped.error().message));
    }
    if (auto committed = connection.execute_batch("COMMIT"); !committed) {
      roll_back(connection);
      return std::unexpected(fmt::format("コミットに失敗 (v{:03}): {}", version, committed.error().message));
    }
    log->info("マイグレーション v{:03} を適用しました", version);
  }
  return {};
}

}  // namespace tamberly::db
