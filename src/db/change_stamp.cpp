#include "db/change_stamp.h"

#include <sqlite3.h>

namespace tamberly::db {

DbResult<ChangeStamp> read_change_stamp(Connection& connection) {
  auto version =
      connection.query_one("PRAGMA data_version", {}, [](const Row& row) { return row.get<std::int64_t>(0); });
  if (!version) return std::unexpected(std::move(version.error()));
  return ChangeStamp{connection.handle(), sqlite3_total_changes64(connection.handle()), *version};
}

}  // namespace tamberly::db
