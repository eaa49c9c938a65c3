// Logging: one spdlog logger per log target ("tamberly::coordinator", "tamberly::db::migration", ...),
// all writing through one shared set of sinks with UTC timestamps.
//
//   auto log = core::logger("tamberly::coordinator");
//   log->info("録音開始");
//
// Loggers pass every level to the sinks; each sink filters by its own level, so a test's capturing
// sink sees debug lines while stderr shows only what the configuration asks for.
#pragma once

#include <spdlog/spdlog.h>

#include "core/fmt_instances.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tamberly::core {

struct LogConfig {
  spdlog::level::level_enum level = spdlog::level::info;
  bool to_stderr = true;
  std::filesystem::path file_path;  // empty: no file
  std::size_t max_file_bytes = 5 * 1024 * 1024;
  std::size_t max_files = 3;  // rotated files kept besides the current one
};

// Replaces the sinks of every logger (existing and future) by those of the configuration.
// Sinks added with add_log_sink stay attached.
void init_logging(const LogConfig& config);

// The logger of a log target, created on first use. Thread-safe.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Attaches an extra sink (for example a capturing sink in tests) to every logger.
void add_log_sink(const spdlog::sink_ptr& sink);
void remove_log_sink(const spdlog::sink_ptr& sink);

// Writes buffered records of every sink out (before exit, or before a test reads a log file).
void flush_logs();

}  // namespace tamberly::core
