/*
 * Builds the program's log settings and applies them, falling back to stderr-only logging when the
 * data folder is unknown or the log file cannot be opened.
 */
#include "app/logging_setup.h"

#include "core/paths.h"

namespace tamberly::app {

core::LogConfig app_log_config(const std::filesystem::path& app_data_dir) {
  core::LogConfig config;
  config.level = spdlog::level::info;
  config.to_stderr = true;
  config.file_path = app_data_dir / "logs" / "tamberly.log";
  config.max_file_bytes = kLogFileMaxBytes;
  config.max_files = 0;
  return config;
}

void configure_logging() {
  auto data_dir = core::app_data_dir();
  // With no data folder, the empty path gives the relative "logs/tamberly.log", which the next
  // line clears so nothing is written under the working directory.
  core::LogConfig config = app_log_config(data_dir ? *data_dir : std::filesystem::path());
  if (!data_dir) config.file_path.clear();
  try {
    core::init_logging(config);
  } catch (const std::exception& error) {
    // The second attempt has no file, so it only sets up stderr; the warning is logged afterwards
    // so a working logger carries it.
    config.file_path.clear();
    core::init_logging(config);
    core::logger("tamberly")->warn("ログファイルを開けません。標準エラー出力のみに記録します: {}", error.what());
  }
  // Reported after init_logging so the warning goes through the configured stderr sink.
  if (!data_dir) {
    core::logger("tamberly")
        ->warn("ログファイルの場所が決まりません。標準エラー出力のみに記録します: {}", data_dir.error());
  }
}

}  // namespace tamberly::app
