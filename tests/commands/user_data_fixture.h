// A real database file for the user-data command tests, which can be closed and opened again to show
// that a write reached the file.
#pragma once

#include "../db/db_test_util.h"
#include "db/database.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace tamberly::commands::testing {

class UserDataTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  db::Database& database() { return *database_; }

  // Closes the file and opens it again, as a restart of the program would.
  void reopen() {
    database_.reset();
    database_ = db::testing::open_or_fail(dir_ / "Tamberly.db");
    ASSERT_TRUE(database_);
  }

  // Runs SQL behind the program's back (rows with chosen times, broken rows, a missing table).
  void sql(std::string_view statements) {
    auto guard = database_->lock();
    auto done = guard->execute_batch(statements);
    ASSERT_TRUE(done) << statements << ": " << done.error().message;
  }

 private:
  tamberly::testing::TempDir dir_;
  std::unique_ptr<db::Database> database_;
};

// `count` copies of `unit` (a character of one or more bytes).
inline std::string repeat(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

}  // namespace tamberly::commands::testing
