// Several statements read from one state of the database: a write committed by another connection
// while they run is seen by none of them or (after the snapshot ends) by all of them.
//
//   auto snapshot = ReadSnapshot::begin(connection);
//   if (!snapshot) return std::unexpected(snapshot.error());
//   auto total = ...;  // count
//   auto page = ...;   // and the page it belongs to
//
// A savepoint, so it also works inside a transaction the caller has already begun.
#pragma once

#include "db/connection.h"
#include "db/db_error.h"

#include <utility>

namespace tamberly::db {

class [[nodiscard]] ReadSnapshot {
 public:
  static DbResult<ReadSnapshot> begin(Connection& connection);

  ReadSnapshot(ReadSnapshot&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot();

 private:
  explicit ReadSnapshot(Connection* connection) : connection_(connection) {}

  Connection* connection_ = nullptr;
};

}  // namespace tamberly::db
