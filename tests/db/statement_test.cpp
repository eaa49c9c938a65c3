/*
 * Tests the statement layer of Database against an in-memory database. A fixture opens the
 * database and creates an items table, and each test works on the connection it gets from lock().
 * Values bind by position (?1 to ?5, in column order), and read_item reads columns back by index
 * in that same order. The SELECT lists, the table and Item must stay aligned. Results and SQLite's
 * error texts are compared exactly.
 */
#include "db/database.h"
#include "db_test_util.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamberly::db {
namespace {

using testing::open_or_fail;

// Field order matches the table's columns and read_item's indexes; the defaulted == lets whole
// vectors of rows be compared in one check.
struct Item {
  std::string name;
  std::optional<std::string> note;
  std::int64_t count = 0;
  bool flag = false;
  double ratio = 0.0;
  friend bool operator==(const Item&, const Item&) = default;
};

class DatabaseStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = open_or_fail(":memory:");
    ASSERT_TRUE(database_);
    auto guard = database_->lock();
    ASSERT_TRUE(guard->execute_batch(
        "CREATE TABLE items (name TEXT PRIMARY KEY, note TEXT, count INTEGER NOT NULL, flag INTEGER NOT NULL, "
        "ratio REAL NOT NULL)"));
  }

  // Column 1 is read as an optional string, so NULL comes back as nullopt; reading it as a plain
  // string fails, as the error cases below show.
  static Item read_item(const Row& row) {
    return Item{row.get<std::string>(0), row.get<std::optional<std::string>>(1), row.get<std::int64_t>(2),
                row.get<bool>(3), row.get<double>(4)};
  }

  std::unique_ptr<Database> database_;
};

TEST_F(DatabaseStatementTest, TypedParametersAndColumnsRoundTrip) {
  auto guard = database_->lock();
  // Non-ASCII text and a note full of quotes and SQL must come back byte for byte, showing that
  // values are bound rather than pasted into the SQL.
  const std::string name = "日本語の名前";
  const std::optional<std::string> no_note;
  const std::optional<std::string> note = "it's \"quoted\"; DROP TABLE items;--";
  // execute answers the number of changed rows, here 1 per insert.
  EXPECT_EQ(guard->execute("INSERT INTO items VALUES (?1, ?2, ?3, ?4, ?5)", {name, no_note, 3, true, 0.5}), 1);
  EXPECT_EQ(guard->execute("INSERT INTO items VALUES (?1, ?2, ?3, ?4, ?5)",
                           {"b", note, std::numeric_limits<std::int64_t>::min(), false, 2.0}),
            1);

  // SQLite's default binary collation compares bytes, so "b" (0x62) sorts before the name whose
  // UTF-8 begins with a byte above 0x7F.
  auto items = guard->query("SELECT name, note, count, flag, ratio FROM items ORDER BY name", {}, read_item);
  ASSERT_TRUE(items) << items.error().message;
  EXPECT_EQ(*items, (std::vector<Item>{{"b", note, std::numeric_limits<std::int64_t>::min(), false, 2.0},
                                       {name, std::nullopt, 3, true, 0.5}}));
}

TEST_F(DatabaseStatementTest, SingleRowQueries) {
  auto guard = database_->lock();
  ASSERT_TRUE(guard->execute("INSERT INTO items VALUES ('a', NULL, 1, 0, 0)"));
  const auto count_of = [](const Row& row) { return row.get<std::int64_t>(0); };

  // query_optional answers nullopt for no row, while query_one on the same miss answers an error.
  auto found = guard->query_optional("SELECT count FROM items WHERE name = ?1", {"a"}, count_of);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 1);
  auto missing = guard->query_optional("SELECT count FROM items WHERE name = ?1", {"zz"}, count_of);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  auto required = guard->query_one("SELECT count FROM items WHERE name = ?1", {"zz"}, count_of);
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().message, "Query returned no rows");
}

TEST_F(DatabaseStatementTest, PreparedStatementRunsRepeatedly) {
  auto guard = database_->lock();
  // flag and ratio are literals, so only two values bind on each run of the statement prepared
  // once.
  auto insert = guard->prepare("INSERT INTO items (name, count, flag, ratio) VALUES (?1, ?2, 0, 0)");
  ASSERT_TRUE(insert) << insert.error().message;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(insert->execute({std::to_string(i), i}), 1);
  auto select = guard->prepare("SELECT count FROM items WHERE name = ?1");
  ASSERT_TRUE(select);
  for (int i = 0; i < 3; ++i) {
    auto count = select->query_optional({std::to_string(i)}, [](const Row& row) { return row.get<int>(0); });
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, i);
  }
}

TEST_F(DatabaseStatementTest, ErrorsCarrySqliteTextAndLeaveConnectionUsable) {
  auto guard = database_->lock();
  // 4294967296 is 2^32, too large for int; the last case reads it as int.
  ASSERT_TRUE(guard->execute("INSERT INTO items VALUES ('a', NULL, 4294967296, 0, 0)"));

  const auto error_text = [](const auto& result) {
    return result ? std::string("<no error>") : result.error().message;
  };
  const struct {
    std::string actual;
    std::string expected;
  } cases[] = {
      {error_text(guard->execute("INSERT INTO items VALUES ('a', NULL, 1, 0, 0)")),
       "UNIQUE constraint failed: items.name"},
      {error_text(guard->execute("SELECT * FROM nowhere")), "no such table: nowhere"},
      {error_text(guard->execute("DELETE FROM items WHERE name = ?1", {})),
       "Wrong number of parameters passed to query. Got 0, needed 1"},
      {error_text(guard->prepare("DELETE FROM items; DELETE FROM items")), "Multiple statements provided"},
      {error_text(guard->query("SELECT count FROM items", {}, [](const Row& row) { return row.get<std::string>(0); })),
       "Invalid column type Integer at index: 0, name: count"},
      {error_text(guard->query("SELECT note FROM items", {}, [](const Row& row) { return row.get<std::string>(0); })),
       "Invalid column type Null at index: 0, name: note"},
      {error_text(guard->query("SELECT count FROM items", {}, [](const Row& row) { return row.get<int>(0); })),
       "Integer 4294967296 is out of range at index 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);

  // After every failure above the connection still updates, and no transaction was left open.
  EXPECT_EQ(guard->execute("UPDATE items SET count = 2 WHERE name = 'a'"), 1);
  EXPECT_FALSE(guard->in_transaction());
}

}  // namespace
}  // namespace tamberly::db
