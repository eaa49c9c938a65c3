/*
 * Collects log records through a sink added to the core's logging for as long as the capture
 * lives. The sink copies each message under spdlog's sink mutex, and the counting methods search a
 * fresh copy of that list.
 */
#include "log_capture.h"

#include "core/logging.h"

namespace tamberly::testing {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes the same mutex that spdlog's base_sink holds around sink_it_, so the copy never sees a
  // half-appended record.
  std::vector<LogRecord> snapshot() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records_.push_back(LogRecord{msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                                 std::string(msg.payload.begin(), msg.payload.end())});
  }
  // Records live only in memory, so there is nothing to flush.
  void flush_() override {}

 private:
  std::vector<LogRecord> records_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  // Trace lets this sink keep every level; the logger's own level can still drop messages before
  // they get here.
  sink_->set_level(spdlog::level::trace);
  core::add_log_sink(sink_);
}

LogCapture::~LogCapture() {
  core::remove_log_sink(sink_);
}

std::vector<LogRecord> LogCapture::records() const {
  return sink_->snapshot();
}

std::size_t LogCapture::count(std::string_view fragment) const {
  std::size_t n = 0;
  // An empty fragment is found in every message, so it counts all records.
  for (const auto& record : records()) n += record.message.find(fragment) != std::string::npos;
  return n;
}

std::size_t LogCapture::count(spdlog::level::level_enum level, std::string_view fragment) const {
  std::size_t n = 0;
  for (const auto& record : records()) n += record.level == level && record.message.find(fragment) != std::string::npos;
  return n;
}

}  // namespace tamberly::testing
