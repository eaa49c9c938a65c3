// The history tab's two reads at 100,000 rows, in process: search_history with a query of three or
// more characters (served by the trigram index) beside the plain LIKE scan it replaced, and a deep
// get_history page (offset 50,000). Each runs repeatedly; the _median lines are the figures.
//
//   build/bench/history_bench --benchmark_filter=...
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "db/database.h"
#include "db/history_repo.h"
#include "db/like_pattern.h"

namespace {

using namespace tamberly;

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

class HistoryDatabase {
 public:
  HistoryDatabase() {
    dir_ = std::filesystem::temp_directory_path() / ("tamberly-history-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    auto opened = db::Database::open(dir_ / "Tamberly.db");
    if (!opened) throw std::runtime_error(opened.error());
    database_ = std::move(*opened);
    std::mt19937 random(42);
    auto guard = database_->lock();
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
  ~HistoryDatabase() {
    database_.reset();
    std::filesystem::remove_all(dir_);
  }
  db::Database& database() { return *database_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<db::Database> database_;
};

HistoryDatabase& shared_database() {
  static HistoryDatabase database;
  return database;
}

void BM_SearchHistory(benchmark::State& state, const char* query) {
  auto& database = shared_database().database();
  for (auto _ : state) {
    auto guard = database.lock();
    auto page = db::search_history_page(*guard, query, 0, 20);
    if (!page) state.SkipWithError(page.error().message.c_str());
    benchmark::DoNotOptimize(page);
    state.counters["matches"] = static_cast<double>(page ? page->total_count : 0);
  }
}

// The search as it was before the index: a count and a page, each a LIKE scan of the whole table.
void BM_SearchHistoryPlainScan(benchmark::State& state, const char* query) {
  auto& database = shared_database().database();
  const std::string pattern = "%" + db::escape_like_pattern(query) + "%";
  const std::string where =
      " FROM history WHERE original_text LIKE ?1 ESCAPE '\\' OR translated_text LIKE ?1 ESCAPE '\\' OR output_text "
      "LIKE ?1 ESCAPE '\\'";
  for (auto _ : state) {
    auto guard = database.lock();
    auto count = guard->query_one("SELECT COUNT(*)" + where, {pattern},
                                  [](const db::Row& row) { return row.get<std::int64_t>(0); });
    auto rows = guard->query("SELECT *" + where + " ORDER BY created_at DESC, rowid DESC LIMIT 20 OFFSET 0", {pattern},
                             db::read_history_row);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(rows);
  }
}

void BM_GetHistoryPage(benchmark::State& state) {
  auto& database = shared_database().database();
  for (auto _ : state) {
    auto guard = database.lock();
    auto page = db::load_history_page(*guard, static_cast<std::uint64_t>(state.range(0)), 20);
    if (!page) state.SkipWithError(page.error().message.c_str());
    benchmark::DoNotOptimize(page);
  }
}

void configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_SearchHistory, rare_japanese, "四半期報告")->Apply(configure);
BENCHMARK_CAPTURE(BM_SearchHistoryPlainScan, rare_japanese, "四半期報告")->Apply(configure);
BENCHMARK_CAPTURE(BM_SearchHistory, common_english, "budget")->Apply(configure);
BENCHMARK_CAPTURE(BM_SearchHistoryPlainScan, common_english, "budget")->Apply(configure);
BENCHMARK_CAPTURE(BM_SearchHistory, two_characters, "会議")->Apply(configure);
BENCHMARK(BM_GetHistoryPage)->Arg(0)->Arg(50'000)->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
