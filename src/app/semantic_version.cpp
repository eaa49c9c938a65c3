/*
 * Parses, prints and orders semantic versions. parse splits off the build part at the first "+",
 * then the pre-release part at the first "-", then reads three dot-separated numbers.
 * compare_precedence orders by those numbers, then by pre-release identifiers compared one at a
 * time, and ignores the build part.
 */
#include "app/semantic_version.h"

#include <fmt/format.h>

#include <charconv>

namespace tamberly::app {
namespace {

// True for one or more non-empty, dot-separated runs of ASCII letters, digits and hyphens. Looping
// while start <= size makes a trailing dot yield an empty last part, so "a." and "a..b" fail.
// Trace for "rc.1": part "rc", then "1", then start 5 ends the loop.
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
  // "0" passes, but "01" is refused; from_chars must consume every character and fit in 64 bits,
  // so "1x", "-1" or a value above 2^64-1 fails.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::strong_ordering compare_identifier(std::string_view left, std::string_view right) {
  const bool left_number = is_number(left);
  const bool right_number = is_number(right);
  if (left_number && right_number) {
    // Length first, then text, compares digit strings of any size without converting them: "9" <
    // "10" because 1 < 2.
    if (left.size() != right.size()) return left.size() <=> right.size();  // no leading zeros
    return left.compare(right) <=> 0;
  }
  // A numeric identifier ranks below a word: "1" < "alpha".
  if (left_number != right_number) return left_number ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain byte order, so "Beta" < "alpha" because uppercase letters come first in ASCII.
  return left.compare(right) <=> 0;
}

std::strong_ordering compare_pre_release(std::string_view left, std::string_view right) {
  // true <=> false is greater, so "" against "rc.1" is greater; both empty compares equal.
  if (left.empty() || right.empty()) return left.empty() <=> right.empty();  // none ranks above any
  while (true) {
    const auto left_end = left.find('.');
    const auto right_end = right.find('.');
    if (const auto order = compare_identifier(left.substr(0, left_end), right.substr(0, right_end)); order != 0) {
      return order;
    }
    // With equal identifiers so far, the list that still has more ranks higher: "alpha" <
    // "alpha.1"; two lists ending together are equal.
    if (left_end == std::string_view::npos || right_end == std::string_view::npos) {
      return (left_end != std::string_view::npos) <=> (right_end != std::string_view::npos);
    }
    left.remove_prefix(left_end + 1);
    right.remove_prefix(right_end + 1);
  }
}

}  // namespace

std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right) {
  if (left.major != right.major) return left.major <=> right.major;
  if (left.minor != right.minor) return left.minor <=> right.minor;
  if (left.patch != right.patch) return left.patch <=> right.patch;
  return compare_pre_release(left.pre_release, right.pre_release);
}

// Trace for "1.2.3-beta.1+build.5": build "build.5", then pre-release "beta.1", then numbers 1, 2,
// 3. "1.0.0-rc-1" gives pre-release "rc-1", because only the first "-" splits.
std::expected<SemanticVersion, std::string> SemanticVersion::parse(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // Splitting on "+" first keeps a "-" inside the build part, as in "1.0.0+x-y", from being read
  // as a pre-release.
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
