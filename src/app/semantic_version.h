// A semantic version ("1.0.0", "1.2.3-beta.1+build.5").
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tamberly::app {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"

  static std::expected<SemanticVersion, std::string> parse(std::string_view text);
  // major.minor.patch, then "-" and the pre-release part and "+" and the build part when present.
  std::string text() const;
};

// Precedence: major, minor, patch, then a version with a pre-release part before the same version
// without one; pre-release identifiers compare one by one (numbers numerically and below words,
// a shorter list below a longer one that it begins). The build part takes no part.
std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace tamberly::app
