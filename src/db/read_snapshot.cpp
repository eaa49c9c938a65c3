#include "db/read_snapshot.h"

namespace tamberly::db {

DbResult<ReadSnapshot> ReadSnapshot::begin(Connection& connection) {
  if (auto begun = connection.execute_batch("SAVEPOINT read_snapshot"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  return ReadSnapshot(&connection);
}

ReadSnapshot::~ReadSnapshot() {
  // Nothing was written, so there is nothing a failed release could lose.
  if (connection_ != nullptr) (void)connection_->execute_batch("RELEASE read_snapshot");
}

}  // namespace tamberly::db
