#include "app/semantic_version.h"

#include <fmt/format.h>

#include <charconv>

namespace tamberly::app {
namespace {

bool is_identifier_list(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('.', start), text.size());
    const auto part = text.substr(start, end - start);
    if (part.empty()) return false;
    for (const char c : part) {
      const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!allowed) return false;
    }
    start = end + 1;
  }
  return true;
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!is_identifier_list(version.build)) return std::unexpected(fmt::format("invalid build part in '{}'", text));
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!is_identifier_list(version.pre_release)) {
      return std::unexpected(fmt::format("invalid pre-release part in '{}'", text));
    }
  }
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || !parse_number(core.substr(0, first), version.major) ||
      !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(core.substr(second + 1), version.patch)) {
    return std::unexpected(fmt::format("'{}' is not a semantic version", text));
  }
  return version;
}

std::string SemanticVersion::text() const {
  std::string result = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) result += "-" + pre_release;
  if (!build.empty()) result += "+" + build;
  return result;
}

}  // namespace tamberly::app
