// A mark of the database's content that changes with every committed change, made through the
// program's own connection or another one (the read connections, the command-line tool): two equal
// stamps mean nothing was written in between, so what was read at the first can be used at the
// second. Both counters are the reading connection's own, so stamps read on different connections
// are never equal (the connection is part of the stamp).
#pragma once

#include "db/connection.h"
#include "db/db_error.h"

#include <cstdint>

namespace tamberly::db {

struct ChangeStamp {
  const void* connection = nullptr;  // the connection it was read on (they live as long as the Database)
  std::int64_t own_changes = 0;      // rows this connection has changed since it was opened
  std::int64_t data_version = 0;     // PRAGMA data_version: moves when another connection commits

  friend bool operator==(const ChangeStamp&, const ChangeStamp&) = default;
};

DbResult<ChangeStamp> read_change_stamp(Connection& connection);

}  // namespace tamberly::db
