/*
 * Checks opening of the SQLite database. A new file gets its folders, WAL mode, foreign keys and
 * the latest schema, and the app database goes under XDG_DATA_HOME. Failures name the step that
 * failed and leave an existing file unaltered. It also checks the Database lock: queue_length
 * counts the holder and the waiters, the lock passes to waiters in arrival order, and it is
 * released when a holder unwinds from an exception. Concurrent first opens of one new file must
 * all succeed.
 */
#include "db/database.h"
#include "db/app_database.h"
#include "db/migration.h"
#include "db_test_util.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tamberly::db {
namespace {

using tamberly::testing::LogCapture;
using tamberly::testing::TempDir;
using testing::open_or_fail;
using testing::scalar;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves any existing value before changing it, so the destructor can restore it or unset the
  // variable if it was absent. name is kept as a pointer, so the string must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DatabaseTest, NewFileIsCreatedInWalModeWithForeignKeysAndLatestSchema) {
  TempDir dir;
  const auto path = dir / "not/yet/there/Tamberly.db";
  LogCapture logs;
  auto database = open_or_fail(path);
  ASSERT_TRUE(database);

  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(scalar<std::string>(*database, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA foreign_keys"), 1);
  // 7 is the schema version that the full migration list reaches.
  EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), 7);
  EXPECT_EQ(logs.count(spdlog::level::info, "データベースを初期化しました: " + path.string()), 1u);
}

TEST(DatabaseTest, AppDatabaseLivesInTheDataFolderWhichIsCreated) {
  TempDir dir;
  ScopedEnv data_home("XDG_DATA_HOME", (dir / "data").c_str());
  auto database = open_app_database();
  ASSERT_TRUE(database) << database.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "data/tamberly/Tamberly.db"));
}

TEST(DatabaseTest, AppDatabaseWithoutDataFolderReportsWhy) {
  // A relative XDG_DATA_HOME with HOME unset leaves no usable data folder, so open_app_database
  // reports an error.
  ScopedEnv data_home("XDG_DATA_HOME", "relative/path");
  ScopedEnv home("HOME", nullptr);
  auto database = open_app_database();
  ASSERT_FALSE(database);
  EXPECT_TRUE(database.error().starts_with("app_data_dirの取得に失敗: ")) << database.error();
}

TEST(DatabaseTest, OpenFailuresNameTheStepAndLeaveTheFileAlone) {
  TempDir dir;
  // Something that is not an SQLite file must come back unchanged: it may be the user's data.
  const auto garbage = dir / "garbage.db";
  const std::string content(4096, 'x');
  std::ofstream(garbage, std::ios::binary) << content;
  auto not_a_database = Database::open(garbage);
  ASSERT_FALSE(not_a_database);
  // The file of 4096 x bytes is reported as failing at the step of setting WAL mode, with SQLite's
  // own text after the colon.
  EXPECT_EQ(not_a_database.error(), "WALモードの設定に失敗: file is not a database");
  EXPECT_EQ(read_file(garbage), content);

  // The parent "folder" is a file.
  auto no_folder = Database::open(garbage / "Tamberly.db");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("データベースディレクトリの作成に失敗: ")) << no_folder.error();

  // The path is a folder.
  auto folder = Database::open(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("データベースのオープンに失敗: ")) << folder.error();
}

// Several programs started at once on a fresh data folder (tamberly-cmd calls from a script) all
// create and migrate the same new file: each must wait for the others instead of failing.
TEST(DatabaseTest, ConcurrentFirstOpensOfANewFileAllSucceed) {
  constexpr int kRounds = 30;
  constexpr int kOpeners = 8;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const auto path = dir / "Tamberly.db";
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    {
      std::vector<std::jthread> openers;
      for (int i = 0; i < kOpeners; ++i) {
        openers.emplace_back([&] {
          auto opened = Database::open(path);
          if (opened) return;
          std::lock_guard lock(failures_mutex);
          failures.push_back(opened.error());
        });
      }
    }
    // The jthreads joined when the inner block closed, so every opener has finished and recorded
    // any failure.
    ASSERT_EQ(failures, std::vector<std::string>{}) << "round " << round;
    auto database = open_or_fail(path);
    ASSERT_TRUE(database);
    EXPECT_EQ(scalar<std::int64_t>(*database, "PRAGMA user_version"), all_migrations().back()->version());
    // A format_categories row count of 5 checks that eight openers did not seed the table more
    // than once.
    EXPECT_EQ(scalar<std::int64_t>(*database, "SELECT COUNT(*) FROM format_categories"), 5);
  }
}

TEST(DatabaseTest, LockServesWaitersInArrivalOrder) {
  // :memory: gives a separate database, so only this test's threads queue on its lock.
  auto database = open_or_fail(":memory:");
  ASSERT_TRUE(database);
  // Polls every millisecond, for up to 10 seconds, until queue_length reaches the wanted value.
  // The ASSERT inside leaves only this lambda, not the test.
  const auto wait_for_queue = [&](std::size_t length) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (database->queue_length() != length && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(database->queue_length(), length);
  };

  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  {
    auto holder = database->lock();
    // Each waiter starts only once the one before it is queued, so arrival order is known.
    for (int i = 0; i < 6; ++i) {
      waiters.emplace_back([&, i] {
        auto guard = database->lock();
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      });
      // queue_length counts the holder plus the queued waiters, so it is 2 after waiter 0 is
      // queued and 7 after waiter 5.
      wait_for_queue(static_cast<std::size_t>(i) + 2);
    }
  }
  // order is read only after every waiter has taken and released the lock.
  waiters.clear();  // joins
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(database->queue_length(), 0u);
}

TEST(DatabaseTest, HolderThatThrowsReleasesTheLock) {
  auto database = open_or_fail(":memory:");
  ASSERT_TRUE(database);
  std::thread([&] {
    try {
      auto guard = database->lock();
      throw std::runtime_error("task failed");
    } catch (const std::runtime_error&) {
    }
  }).join();
  // The guard's destructor ran during unwinding, so nothing is left queued and the next lock call
  // does not block.
  EXPECT_EQ(database->queue_length(), 0u);
  auto guard = database->lock();
  EXPECT_TRUE(guard->execute("INSERT INTO settings (key, value, updated_at) VALUES ('k', '1', 't')"));
}

}  // namespace
}  // namespace tamberly::db
