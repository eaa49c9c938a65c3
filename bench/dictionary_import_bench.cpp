// The dictionary import of a 50 MB CSV text: lines with a comma beside the same lines without one
// (same size, same line count). An import examines at most 10,000 rows either way, so the
// comma-less text must not take longer; a reader that looks past the end of each line for its comma
// makes it the slower by far. Measured twice: the whole import in process against a real SQLite
// file, and the CSV reader alone. Each case runs repeatedly; the _median lines are the figures, and
// the last lines print the ratios of the medians (without commas / with commas).
//
//   build/bench/dictionary_import_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands/dictionary_commands.h"
#include "commands/dictionary_csv.h"
#include "core/logging.h"
#include "db/database.h"

namespace {

using namespace tamberly;

constexpr std::size_t kTextBytes = 50 * 1000 * 1000;

// "reading,display" lines (or the same with a blank instead of the comma) up to kTextBytes.
std::string csv_text(char separator) {
  std::string text = "reading,display\n";
  text.reserve(kTextBytes + 64);
  for (std::size_t i = 0; text.size() < kTextBytes; ++i) {
    text += "よみ";
    text += std::to_string(i);
    text += separator;
    text += "表記の例です";
    text += std::to_string(i);
    text += '\n';
  }
  return text;
}

const std::string& text_with(char separator) {
  static const std::string with_commas = csv_text(',');
  static const std::string without_commas = csv_text(' ');
  return separator == ',' ? with_commas : without_commas;
}

class DictionaryDatabase {
 public:
  DictionaryDatabase() {
    dir_ = std::filesystem::temp_directory_path() / ("tamberly-dictionary-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    auto opened = db::Database::open(dir_ / "Tamberly.db");
    if (!opened) throw std::runtime_error(opened.error());
    database_ = std::move(*opened);
  }
  ~DictionaryDatabase() {
    database_.reset();
    std::filesystem::remove_all(dir_);
  }
  db::Database& database() { return *database_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<db::Database> database_;
};

db::Database& shared_database() {
  static DictionaryDatabase database;
  return database.database();
}

void BM_ImportDictionaryCsv(benchmark::State& state, char separator) {
  // "overwrite": every run imports the same rows anew.
  const commands::ImportDictionaryCsvArgs args{.csv_content = text_with(separator), .mode = "overwrite"};
  for (auto _ : state) {
    auto imported = commands::import_dictionary_csv(shared_database(), args);
    if (!imported) state.SkipWithError(imported.error().c_str());
    state.counters["rows"] = static_cast<double>(imported ? imported->size() : 0);
    benchmark::DoNotOptimize(imported);
  }
}

void BM_ParseDictionaryCsv(benchmark::State& state, char separator) {
  const std::string& text = text_with(separator);
  for (auto _ : state) {
    auto rows = commands::parse_dictionary_csv(text);
    state.counters["rows"] = static_cast<double>(rows.size());
    benchmark::DoNotOptimize(rows);
  }
}

void configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_ImportDictionaryCsv, with_commas, ',')->Apply(configure);
BENCHMARK_CAPTURE(BM_ImportDictionaryCsv, without_commas, ' ')->Apply(configure);
BENCHMARK_CAPTURE(BM_ParseDictionaryCsv, with_commas, ',')->Apply(configure);
BENCHMARK_CAPTURE(BM_ParseDictionaryCsv, without_commas, ' ')->Apply(configure);

// The console's report, and the medians kept for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio(const std::string& name) const {
    const auto with = medians_.find(name + "/with_commas");
    const auto without = medians_.find(name + "/without_commas");
    if (with == medians_.end() || without == medians_.end() || with->second <= 0) return;
    std::cout << name << ": without commas / with commas (median) = " << without->second / with->second << "\n";
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // The import's warnings (its row limit) would repeat with every run.
  core::init_logging(core::LogConfig{.level = spdlog::level::err});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_ImportDictionaryCsv");
  reporter.print_ratio("BM_ParseDictionaryCsv");
  return 0;
}
