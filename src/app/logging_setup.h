// Where and how the program logs: records of level info and above go to stderr and to one file,
// "logs/tamberly.log" in the application-data folder, kept under 40,000 bytes (when a record would
// pass the limit the file starts again empty; no older file is kept).
#pragma once

#include <cstddef>
#include <filesystem>

#include "core/logging.h"

namespace tamberly::app {

inline constexpr std::size_t kLogFileMaxBytes = 40'000;

core::LogConfig app_log_config(const std::filesystem::path& app_data_dir);

// Applies app_log_config for the application-data folder; without one (or when the file cannot be
// opened) logs to stderr only and says why.
void configure_logging();

}  // namespace tamberly::app
