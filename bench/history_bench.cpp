// The history tab's reads at 100,000 rows, in process, each beside the plan it replaced, run in
// turns on the same data so that both see the same machine load:
// - search_history for a rare term, a common one (1 % of rows), a very common one (46 %), two
//   characters, one character, deep pages and a long phrase; "old" is the search before the exact
//   indexes (trigram candidates tested with LIKE and sorted, or a LIKE scan under three characters)
//   on a file at the schema before them, "new" the command on the same rows after the upgrade;
// - the same searches once a row's created_at goes back (the plans for rows out of created_at order);
// - get_history's first and a deep page;
// - get_settings, and a dictation's history row, alone and while another thread runs a long search:
//   before, all through the one lock; now, the search and get_settings on read connections.
// Every figure is the median of the rounds, in milliseconds, with new / old. The old and the new
// search must give the same page and count; a difference ends the run with an error. It never fails
// on a time.
//
//   build-bench/bench/history_bench [--rounds N]
#include "commands/history_commands.h"
#include "commands/settings_commands.h"
#include "db/database.h"
#include "db/history_repo.h"
#include "db/like_pattern.h"
#include "db/migration.h"
#include "services/settings_service.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tamberly;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;

// Dictation-like texts: Japanese and English phrases, a rare phrase in about one row in a thousand and
// a common word in about one in a hundred.
std::string dictation_text(std::mt19937& random) {
  static const char* const kPhrases[] = {
      "お疲れさまです。",       "明日の会議は十時からです。", "資料を確認しました。",
      "よろしくお願いします。", "Please review the draft.",   "The build is green again.",
      "I'll call you later.",   "ありがとうございます。",     "来週の予定を教えてください。",
      "Lunch at noon?",         "議事録を共有します。",       "That sounds good to me.",
  };
  std::string text;
  const int phrases = 2 + static_cast<int>(random() % 4);
  for (int i = 0; i < phrases; ++i) text += kPhrases[random() % std::size(kPhrases)];
  if (random() % 1000 == 0) text += "四半期報告の締め切りは金曜日です。";
  if (random() % 100 == 0) text += " Budget meeting moved.";
  return text;
}

// ---- the search before the exact indexes (schema version 5) --------------------------------------

constexpr std::string_view kOldIndexedSearchQuery =
    "SELECT id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at, COUNT(*) OVER () "
    "FROM history "
    "WHERE rowid IN (SELECT rowid FROM history_fts WHERE history_fts MATCH ?4) "
    "AND (original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE "
    "'\\') "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3";

constexpr std::string_view kOldIndexedSearchCount =
    "SELECT COUNT(*) FROM history "
    "WHERE rowid IN (SELECT rowid FROM history_fts WHERE history_fts MATCH ?2) "
    "AND (original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE "
    "'\\')";

constexpr std::string_view kOldScanCount =
    "SELECT COUNT(*) FROM history "
    "WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE '\\'";

constexpr std::string_view kOldScanQuery =
    "SELECT id, original_text, translated_text, output_text, transcription_language, output_language, "
    "transcription_mode, transcription_model, duration_ms, created_at "
    "FROM history "
    "WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text LIKE ?1 ESCAPE '\\' "
    "ORDER BY created_at DESC, rowid DESC LIMIT ?2 OFFSET ?3";

std::string fts_phrase(std::string_view query) {
  std::string phrase = "\"";
  for (const char c : query) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + '"';
}

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

models::HistoryPage old_search(db::Connection& connection, std::string_view query, std::int64_t offset,
                               std::int64_t limit) {
  const std::string pattern = "%" + db::escape_like_pattern(query) + "%";
  const auto read_count = [](const db::Row& row) { return row.get<std::uint64_t>(0); };
  if (char_count(query) >= 3) {
    const std::string phrase = fts_phrase(query);
    std::uint64_t total = 0;
    auto entries =
        connection.query(kOldIndexedSearchQuery, {pattern, limit, offset, phrase}, [&total](const db::Row& row) {
          total = row.get<std::uint64_t>(10);
          return db::read_history_row(row);
        });
    if (!entries) throw std::runtime_error(entries.error().message);
    if (entries->empty()) total = connection.query_one(kOldIndexedSearchCount, {pattern, phrase}, read_count).value();
    return {.entries = std::move(*entries), .total_count = total};
  }
  auto total = connection.query_one(kOldScanCount, {pattern}, read_count);
  auto entries = connection.query(kOldScanQuery, {pattern, limit, offset}, db::read_history_row);
  if (!total || !entries) throw std::runtime_error("old search failed");
  return {.entries = std::move(*entries), .total_count = *total};
}

// ---- the two files ------------------------------------------------------------------------------

class BenchFiles {
 public:
  BenchFiles() {
    dir_ = std::filesystem::temp_directory_path() / ("tamberly-history-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const auto old_path = dir_ / "old.db";
    const auto new_path = dir_ / "new.db";
    {
      auto old = open(old_path, old_schema());
      std::mt19937 random(42);
      auto guard = old->lock();
      (void)guard->execute_batch("BEGIN");
      for (int i = 0; i < kRows; ++i) {
        const std::string text = dictation_text(random);
        auto inserted = db::insert_history_entry(*guard, {.original_text = text,
                                                          .output_text = text,
                                                          .transcription_language = "ja",
                                                          .transcription_mode = "online",
                                                          .transcription_model = "whisper-1",
                                                          .duration_ms = 3000});
        if (!inserted) throw std::runtime_error(inserted.error().message);
      }
      (void)guard->execute_batch("COMMIT");
    }
    std::filesystem::copy_file(old_path, new_path);
    old_ = open(old_path, old_schema());
    const auto started = Clock::now();
    new_ = open(new_path, db::all_migrations());
    upgrade_seconds_ = std::chrono::duration<double>(Clock::now() - started).count();
  }
  ~BenchFiles() {
    old_.reset();
    new_.reset();
    std::filesystem::remove_all(dir_);
  }

  db::Database& old_database() { return *old_; }
  db::Database& new_database() { return *new_; }
  double upgrade_seconds() const { return upgrade_seconds_; }

 private:
  static std::span<const db::Migration* const> old_schema() { return db::all_migrations().first(5); }
  static std::unique_ptr<db::Database> open(const std::filesystem::path& path,
                                            std::span<const db::Migration* const> migrations) {
    auto opened = db::Database::open(path, migrations);
    if (!opened) throw std::runtime_error(opened.error());
    return std::move(*opened);
  }

  std::filesystem::path dir_;
  std::unique_ptr<db::Database> old_;
  std::unique_ptr<db::Database> new_;
  double upgrade_seconds_ = 0;
};

// ---- measuring ----------------------------------------------------------------------------------

double ms_of(const std::function<void()>& work) {
  const auto started = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Runs `old_work` and `new_work` in turns (which goes first alternates) and prints their medians.
void compare(const char* label, std::uint64_t matches, int rounds, const std::function<void()>& old_work,
             const std::function<void()>& new_work) {
  old_work();  // warm the page cache and the statement caches of both
  new_work();
  std::vector<double> old_ms;
  std::vector<double> new_ms;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      old_ms.push_back(ms_of(old_work));
      new_ms.push_back(ms_of(new_work));
    } else {
      new_ms.push_back(ms_of(new_work));
      old_ms.push_back(ms_of(old_work));
    }
  }
  const double old_median = median(old_ms);
  const double new_median = median(new_ms);
  std::printf("  %8llu %10.2f ms %10.2f ms %9.3f   %s\n", static_cast<unsigned long long>(matches), old_median,
              new_median, new_median / old_median, label);
  std::fflush(stdout);
}

std::vector<std::string> ids_of(const models::HistoryPage& page) {
  std::vector<std::string> ids;
  for (const auto& entry : page.entries) ids.push_back(entry.id);
  return ids;
}

struct SearchCase {
  const char* label;
  const char* query;
  std::uint64_t offset;
};

constexpr SearchCase kSearchCases[] = {
    {"rare (0.1 %)", "四半期報告", 0},
    {"common (1 %)", "budget", 0},
    {"very common (46 %): the", "the", 0},
    {"2 characters: 会議", "会議", 0},
    {"1 character: 会", "会", 0},
    {"deep page: the, offset 40,000", "the", 40'000},
    {"deep page: 会, offset 20,000", "会", 20'000},
    {"long phrase (25 %): よろしくお願いします。", "よろしくお願いします。", 0},
    {"long phrase (26 %): The build is green again.", "The build is green again.", 0},
};

void compare_searches(BenchFiles& files, int rounds) {
  std::printf("  %8s %13s %13s %9s   %s\n", "matches", "old", "new", "new/old", "search_history");
  for (const auto& [label, query, offset] : kSearchCases) {
    const auto run_old = [&] {
      auto guard = files.old_database().lock();
      return old_search(*guard, query, static_cast<std::int64_t>(offset), 20);
    };
    const auto run_new = [&] {
      auto page = commands::search_history(files.new_database(), {.query = query, .offset = offset, .limit = 20});
      if (!page) throw std::runtime_error(page.error());
      return std::move(*page);
    };
    const auto old_page = run_old();
    const auto new_page = run_new();
    if (old_page.total_count != new_page.total_count || ids_of(old_page) != ids_of(new_page)) {
      std::fprintf(stderr, "history_bench: \"%s\" at offset %llu: the new search differs from the old one\n", query,
                   static_cast<unsigned long long>(offset));
      std::exit(1);
    }
    compare(
        label, new_page.total_count, rounds, [&] { (void)run_old(); }, [&] { (void)run_new(); });
  }
}

void compare_history_pages(BenchFiles& files, int rounds) {
  std::printf("  %8s %13s %13s %9s   %s\n", "rows", "old", "new", "new/old", "get_history");
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{50'000}}) {
    const std::string label = "offset " + std::to_string(offset);
    compare(
        label.c_str(), kRows, rounds,
        [&] {
          auto guard = files.old_database().lock();
          (void)db::load_history_page(*guard, offset, 20);
        },
        [&] { (void)commands::get_history(files.new_database(), {.offset = offset, .limit = 20}); });
  }
}

// A read that another thread runs over and over; it sets `running` once it holds its connection
// and clears it when done.
using LongRead = std::function<void(std::atomic<bool>& running)>;

// The median time of `command`, each sent while `read` runs on another thread (none: alone).
double command_ms(const std::function<void()>& command, const LongRead* read, int samples) {
  std::atomic<bool> running = false;
  std::jthread reader;
  if (read != nullptr) {
    reader = std::jthread([&running, read](std::stop_token stop) {
      while (!stop.stop_requested()) (*read)(running);
    });
  }
  command();
  std::vector<double> ms;
  for (int i = 0; i < samples; ++i) {
    while (read != nullptr && !running) std::this_thread::yield();
    ms.push_back(ms_of(command));
  }
  return median(ms);
}

// get_settings alone and while a long search runs: before through the one lock, now on a read
// connection.
void compare_command_during_search(BenchFiles& files, int rounds) {
  const auto old_command = [&] {
    auto guard = files.old_database().lock();
    (void)services::load_settings(*guard);
  };
  const auto new_command = [&] { (void)commands::get_settings(files.new_database()); };
  const LongRead old_search_the = [&](std::atomic<bool>& running) {
    auto guard = files.old_database().lock();
    running = true;
    (void)old_search(*guard, "the", 0, 20);
    running = false;
  };
  // The slowest of the new searches above, and a LIKE scan of the whole table (the old plan for two
  // characters) as a read as long as the old searches were.
  const LongRead new_search_long_phrase = [&](std::atomic<bool>& running) {
    auto reader = files.new_database().read();
    running = true;
    (void)db::search_history_page(*reader, "The build is green again.", 0, 20);
    running = false;
  };
  const LongRead new_scan = [&](std::atomic<bool>& running) {
    auto reader = files.new_database().read();
    running = true;
    (void)old_search(*reader, "th", 0, 20);
    running = false;
  };

  // The dictation's own write at the end (a history row) under the write lock.
  const auto insert_into = [](db::Database& database) {
    return [&database] {
      auto guard = database.lock();
      (void)db::insert_history_entry(*guard, {.original_text = "ベンチ",
                                              .output_text = "ベンチ",
                                              .transcription_language = "ja",
                                              .transcription_mode = "online",
                                              .transcription_model = "whisper-1",
                                              .duration_ms = 1});
    };
  };
  const std::function<void()> old_insert = insert_into(files.old_database());
  const std::function<void()> new_insert = insert_into(files.new_database());

  const int samples = rounds * 2;
  const double old_alone = command_ms(old_command, nullptr, samples);
  const double old_during = command_ms(old_command, &old_search_the, samples);
  const double new_alone = command_ms(new_command, nullptr, samples);
  const double new_during_phrase = command_ms(new_command, &new_search_long_phrase, samples);
  const double new_during_scan = command_ms(new_command, &new_scan, samples);
  const auto line = [](double alone, double during, const char* label) {
    std::printf("  %10.3f ms %10.3f ms %9.2f   %s\n", alone, during, during / alone, label);
  };
  std::printf("  %13s %13s %9s   %s\n", "alone", "during", "ratio", "get_settings, sent while another thread searches");
  line(old_alone, old_during, "old: one lock, during the old search for \"the\"");
  line(new_alone, new_during_phrase, "new: read connection, during \"The build is green again.\"");
  line(new_alone, new_during_scan, "new: read connection, during a LIKE scan of every row");
  std::printf("  %13s %13s %9s   %s\n", "alone", "during", "ratio",
              "a dictation's history row, written while another thread searches");
  line(command_ms(old_insert, nullptr, samples), command_ms(old_insert, &old_search_the, samples),
       "old: one lock, during the old search for \"the\"");
  line(command_ms(new_insert, nullptr, samples), command_ms(new_insert, &new_search_long_phrase, samples),
       "new: write lock, during \"The build is green again.\" on a read connection");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  try {
    std::printf("history_bench: %d rows, medians of %d rounds, old and new in turns\n", kRows, rounds);
    std::fflush(stdout);
    BenchFiles files;
    std::printf("  upgrade of the old file to the exact indexes: %.1f s\n\n", files.upgrade_seconds());
    compare_searches(files, rounds);
    compare_history_pages(files, rounds);

    // One row dated before all others: the rows are no longer in created_at order.
    for (auto* database : {&files.old_database(), &files.new_database()}) {
      auto guard = database->lock();
      (void)guard->execute("UPDATE history SET created_at = '2000-01-01T00:00:00Z' WHERE rowid = 50000");
    }
    std::printf("\n  once one row's created_at goes back (rows out of created_at order):\n");
    compare_searches(files, rounds);

    std::printf("\n");
    compare_command_during_search(files, rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "history_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
