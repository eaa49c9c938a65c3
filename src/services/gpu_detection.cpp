/*
 * Asks the NVIDIA tool for the card's name and total memory and turns its CSV answer into a
 * GpuInfo. detect_gpu runs the tool as a child process under the configured time-out; a start
 * failure, a time-out or a non-zero exit each end at a default GpuInfo with only a debug log line.
 * Otherwise the tool's standard output goes to parse_gpu_query_output, and a found card is logged
 * with kUnknown standing in for any value the output lacked.
 */
#include "services/gpu_detection.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/child_process.h"

#include <fmt/format.h>

#include <limits>

namespace tamberly::services {
namespace {

constexpr std::string_view kLogTarget = "tamberly::services::model_manager";

// A decimal u64 written as an optional "+" and one or more digits, nothing else.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  // A lone "+" becomes empty here and is refused on the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks value * 10 + digit <= max without overflowing: for max 18446744073709551615, value
    // 1844674407370955161 and digit 6, (max - 6) / 10 is 1844674407370955160, so the number is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// What the log shows for a value the tool did not give.
constexpr std::string_view kUnknown = "不明";

std::string shown(const std::optional<std::string>& text) {
  return text ? *text : std::string(kUnknown);
}

std::string shown(const std::optional<std::uint64_t>& number) {
  return number ? std::to_string(*number) : std::string(kUnknown);
}

}  // namespace

models::GpuInfo parse_gpu_query_output(std::string_view output) {
  const std::string text = core::to_valid_utf8(output);
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};

  models::GpuInfo info;
  info.available = true;
  const std::size_t first_comma = trimmed.find(',');
  // With no comma, substr(0, npos) keeps the whole text as the name and vram_mb stays empty.
  info.name = std::string(core::trim_unicode_whitespace(trimmed.substr(0, first_comma)));
  if (first_comma != std::string_view::npos) {
    std::string_view second = trimmed.substr(first_comma + 1);
    // Lines are not split, so two cards "A, 8192\nB, 4096" give the piece " 8192\nB", which is not
    // all digits and leaves vram_mb empty.
    second = second.substr(0, second.find(','));
    info.vram_mb = parse_decimal_u64(core::trim_unicode_whitespace(second));
  }
  return info;
}

models::GpuInfo detect_gpu(const GpuQueryConfig& config) {
  const auto log = core::logger(kLogTarget);
  platform::ChildProcessOptions options;
  options.program = config.program;
  options.args = {"--query-gpu=name,memory.total", "--format=csv,noheader,nounits"};
  auto ran = platform::run_child_process(options, config.timeout_ms);
  // An error here means the tool could not be started at all, for example when it is not on PATH.
  if (!ran) {
    log->debug("nvidia-smiが見つかりません: {}", ran.error());
    return {};
  }
  if (ran->timed_out) {
    log->debug("nvidia-smiが{}ミリ秒以内に終了しませんでした: GPU未検出", config.timeout_ms.count());
    return {};
  }
  if (!ran->exit.success()) {
    log->debug("nvidia-smiの実行に失敗 (exit={}): GPU未検出", ran->exit.describe());
    return {};
  }
  models::GpuInfo info = parse_gpu_query_output(ran->stdout_text);
  if (info.available) {
    log->info("GPU検出: {} (VRAM: {} MB)", shown(info.name), shown(info.vram_mb));
  }
  return info;
}

}  // namespace tamberly::services
