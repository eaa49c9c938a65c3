// Readers beside the writer on a real database file: a read neither waits for the write lock nor
// for another reader, sees every committed change and nothing uncommitted, cannot write, and reads
// a count and its page from one state while a writer commits in between.
#include "db/change_stamp.h"
#include "db/database.h"
#include "db/history_repo.h"
#include "db_test_util.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

namespace tamberly::db {
namespace {

using tamberly::testing::TempDir;
using testing::open_or_fail;

// Far beyond any wait a working build has; only a reader stuck behind the lock reaches it.
constexpr auto kStuck = std::chrono::seconds(60);

std::int64_t count_of(Connection& connection, std::string_view sql) {
  auto value = connection.query_one(sql, {}, [](const Row& row) { return row.get<std::int64_t>(0); });
  EXPECT_TRUE(value) << sql << ": " << value.error().message;
  return value.value_or(-1);
}

constexpr std::string_view kCountTestKeys = "SELECT COUNT(*) FROM settings WHERE key LIKE 'test-%'";

TEST(ReadConnection, ReadsWhileTheWriterHoldsTheLockAndSeesEachCommitOnlyOnceMade) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  ASSERT_TRUE(database->lock()->execute("INSERT INTO settings VALUES ('test-1', '1', 't')"));

  auto writer = database->lock();
  ASSERT_TRUE(writer->execute_batch("BEGIN IMMEDIATE"));
  ASSERT_TRUE(writer->execute("INSERT INTO settings VALUES ('test-2', '2', 't')"));
  auto read_beside_writer = std::async(std::launch::async, [&] {
    auto reader = database->read();
    return count_of(*reader, kCountTestKeys);
  });
  const bool finished = read_beside_writer.wait_for(kStuck) == std::future_status::ready;
  EXPECT_TRUE(finished) << "the read waited for the write lock";
  ASSERT_TRUE(writer->execute_batch("COMMIT"));
  { auto released = std::move(writer); }
  EXPECT_EQ(read_beside_writer.get(), 1) << "the read saw an uncommitted row";

  // The same pooled connection, reused after the commit, sees it.
  auto reader = database->read();
  EXPECT_EQ(count_of(*reader, kCountTestKeys), 2);
  EXPECT_EQ(database->read_connection_count(), 1u);
}

TEST(ReadConnection, ReadersDoNotWaitForEachOtherAndTheirNumberIsCapped) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  std::vector<DatabaseReadGuard> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(database->read());
    EXPECT_EQ(count_of(*held.back(), "SELECT COUNT(*) FROM format_categories"), 5);
  }
  EXPECT_EQ(database->read_connection_count(), 4u);
  EXPECT_NE(held[0]->handle(), held[1]->handle());

  // A fifth reader gets a connection once one comes back, rather than a fifth connection.
  auto fifth = std::async(std::launch::async, [&] {
    auto reader = database->read();
    return count_of(*reader, "SELECT COUNT(*) FROM format_categories");
  });
  held.pop_back();
  const bool finished = fifth.wait_for(kStuck) == std::future_status::ready;
  held.clear();  // lets a stuck fifth reader end before the test does
  ASSERT_TRUE(finished) << "the fifth reader waited although a connection came back";
  EXPECT_EQ(fifth.get(), 5);
  EXPECT_EQ(database->read_connection_count(), 4u);
}

TEST(ReadConnection, RefusesWritesAndHasTheWritersSettings) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto reader = database->read();
  auto written = reader->execute("INSERT INTO settings VALUES ('test-1', '1', 't')");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "attempt to write a readonly database");
  EXPECT_EQ(count_of(*reader, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count_of(*reader, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(count_of(*database->lock(), kCountTestKeys), 0);
}

TEST(ReadConnection, DatabaseInMemoryIsReadThroughItsOneConnection) {
  auto database = open_or_fail(":memory:");
  ASSERT_TRUE(database);
  ASSERT_TRUE(database->lock()->execute("INSERT INTO settings VALUES ('test-1', '1', 't')"));
  auto reader = database->read();
  EXPECT_EQ(count_of(*reader, kCountTestKeys), 1);
  EXPECT_EQ(database->read_connection_count(), 0u);
}

// A stamp tells "nothing changed" only on the connection it was read on.
TEST(ReadConnection, ChangeStampsMatchOnlyOnOneConnectionWithoutACommitBetween) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  auto first = database->read();
  auto second = database->read();
  const auto first_stamp = read_change_stamp(*first);
  ASSERT_TRUE(first_stamp);
  EXPECT_NE(read_change_stamp(*second), first_stamp);
  EXPECT_EQ(read_change_stamp(*first), first_stamp);
  ASSERT_TRUE(database->lock()->execute("INSERT INTO settings VALUES ('test-1', '1', 't')"));
  EXPECT_NE(read_change_stamp(*first), first_stamp);
}

// Without one state for both reads, a row committed between the count and the page would show on a
// page whose count does not include it.
TEST(ReadConnection, CountAndPageComeFromOneStateWhileAWriterCommits) {
  TempDir dir;
  auto database = open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  // The writer adds rows and removes old ones (so the table stays small), and stops when the test
  // ends, also when an assertion ends it early.
  std::jthread writer([&](std::stop_token stop) {
    std::deque<std::string> written;
    for (int i = 0; !stop.stop_requested(); ++i) {
      auto guard = database->lock();
      auto inserted = insert_history_entry(*guard, {.original_text = "abc " + std::to_string(i),
                                                    .output_text = "a",
                                                    .transcription_language = "ja",
                                                    .transcription_mode = "online",
                                                    .transcription_model = "whisper-1",
                                                    .duration_ms = 1});
      ASSERT_TRUE(inserted) << inserted.error().message;
      written.push_back(inserted->id);
      if (written.size() > 50) {
        ASSERT_TRUE(delete_history_entry(*guard, written.front()));
        written.pop_front();
      }
    }
  });
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    auto reader = database->read();
    for (const auto* query : {"", "a", "ab", "abc"}) {
      auto page = search_history_page(*reader, query, 0, 1'000'000);
      ASSERT_TRUE(page) << page.error().message;
      ASSERT_EQ(page->entries.size(), page->total_count) << query;
    }
  }
}

}  // namespace
}  // namespace tamberly::db
