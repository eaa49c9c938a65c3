/*
 * Every logger of the process writes into one distribution sink held by a hub created on first
 * use, so swapping the configured sinks or adding test sinks reaches all loggers at once. Loggers
 * pass every level on and leave filtering to each sink. configure removes only the sinks it added
 * earlier, so sinks from add_log_sink survive reconfiguration.
 */
#include "core/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <mutex>
#include <string>
#include <vector>

namespace tamberly::core {
namespace {

// Every line starts with the UTC date and time, each in square brackets.
constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

std::unique_ptr<spdlog::formatter> make_formatter() {
  // Each sink gets a fresh formatter, because spdlog's set_formatter takes ownership of the one it
  // is given.
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc);
}

// Logging is process-wide by nature (any thread, any module may log), so its sinks are held in one
// place: the configured sinks and the extra ones, both fanned out through one distribution sink.
class LogHub {
 public:
  static LogHub& instance() {
    static LogHub hub;
    return hub;
  }

  std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::lock_guard lock(mutex_);
    const std::string name(target);
    // An existing logger of this name in spdlog's registry is returned as is; only a newly created
    // one is attached to the shared distribution sink.
    if (auto existing = spdlog::get(name)) return existing;
    auto created = std::make_shared<spdlog::logger>(name, dist_);
    created->set_level(spdlog::level::trace);
    // Warnings and errors are written out at once, so they reach the file even if the process ends
    // soon after.
    created->flush_on(spdlog::level::warn);
    spdlog::register_logger(created);
    return created;
  }

  void configure(const LogConfig& config) {
    std::lock_guard lock(mutex_);
    for (const auto& sink : configured_) dist_->remove_sink(sink);
    configured_.clear();
    if (config.to_stderr) {
      auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
      sink->set_level(config.level);
      configured_.push_back(sink);
    }
    if (!config.file_path.empty()) {
      std::error_code ignored;
      // Errors are ignored here; a folder that cannot be made is left to the file sink when it
      // opens the file.
      std::filesystem::create_directories(config.file_path.parent_path(), ignored);
      auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(config.file_path.string(),
                                                                         config.max_file_bytes, config.max_files);
      sink->set_level(config.level);
      configured_.push_back(sink);
    }
    for (const auto& sink : configured_) {
      sink->set_formatter(make_formatter());
      dist_->add_sink(sink);
    }
  }

  void add(const spdlog::sink_ptr& sink) {
    sink->set_formatter(make_formatter());
    dist_->add_sink(sink);
  }
  void remove(const spdlog::sink_ptr& sink) { dist_->remove_sink(sink); }
  void flush() { dist_->flush(); }

 private:
  // The default LogConfig sends info and above to stderr, so logging works before init_logging is
  // called.
  LogHub() : dist_(std::make_shared<spdlog::sinks::dist_sink_mt>()) { configure(LogConfig{}); }

  std::mutex mutex_;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist_;
  std::vector<spdlog::sink_ptr> configured_;
};

}  // namespace

void init_logging(const LogConfig& config) {
  LogHub::instance().configure(config);
}
std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  return LogHub::instance().get(target);
}
void add_log_sink(const spdlog::sink_ptr& sink) {
  LogHub::instance().add(sink);
}
void remove_log_sink(const spdlog::sink_ptr& sink) {
  LogHub::instance().remove(sink);
}
void flush_logs() {
  LogHub::instance().flush();
}

}  // namespace tamberly::core
