// Captures every log line written while it exists, for tests that assert on log output.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::testing {

struct LogRecord {
  spdlog::level::level_enum level = spdlog::level::info;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // Number of records whose message contains `fragment` (at `level`, when given).
  std::size_t count(std::string_view fragment) const;
  std::size_t count(spdlog::level::level_enum level, std::string_view fragment) const;
  bool contains(std::string_view fragment) const { return count(fragment) > 0; }

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace tamberly::testing
