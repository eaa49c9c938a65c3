/*
 * Checks SemanticVersion::parse and compare_precedence. Valid strings split into major, minor,
 * patch, pre-release and build parts and print back unchanged. Malformed strings are refused.
 * Precedence follows the semantic-versioning order.
 */
#include "app/semantic_version.h"

#include <gtest/gtest.h>

namespace tamberly::app {
namespace {

TEST(SemanticVersion, ParsesAndWritesBackTheSameText) {
  // Writing back through text() shows that parsing keeps the pre-release and build parts exactly
  // as given, hyphens and dots included.
  for (const char* text : {"1.0.0", "0.0.1", "10.20.30", "1.2.3-beta.1", "1.2.3+build.5", "1.2.3-rc-1+sha.abc"}) {
    auto version = SemanticVersion::parse(text);
    ASSERT_TRUE(version) << text << ": " << version.error();
    EXPECT_EQ(version->text(), text);
  }
  auto version = SemanticVersion::parse("1.2.3-beta+exp");
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 2u);
  EXPECT_EQ(version->patch, 3u);
  EXPECT_EQ(version->pre_release, "beta");
  EXPECT_EQ(version->build, "exp");
}

TEST(SemanticVersion, RefusesWhatIsNotOne) {
  // The last entry is twenty digits, beyond even a 64-bit unsigned value (about 1.8×10^19), so it
  // checks overflow. The others cover wrong part counts, leading zeros, signs, prefixes, empty
  // suffixes or segments, and trailing space.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.-1", "v1.0.0", "1.0.0-", "1.0.0+", "1.0.0-a..b",
                           "1.0.0 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemanticVersion::parse(text)) << text;
  }
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each version ranks strictly below the next (the order of the semantic-versioning rules).
  const char* ascending[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",      "1.0.1",        "1.2.0",         "1.10.0",
                             "2.0.0"};
  // Each adjacent pair is checked both ways. For example, beta.2 ranks below beta.11 and 1.2.0
  // below 1.10.0 because numeric parts compare as numbers, not as text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = SemanticVersion::parse(ascending[i]);
    const auto higher = SemanticVersion::parse(ascending[i + 1]);
    EXPECT_EQ(compare_precedence(*lower, *higher), std::strong_ordering::less) << ascending[i];
    EXPECT_EQ(compare_precedence(*higher, *lower), std::strong_ordering::greater) << ascending[i];
  }
  // Build metadata after + plays no part in precedence.
  EXPECT_EQ(compare_precedence(*SemanticVersion::parse("1.2.3+a"), *SemanticVersion::parse("1.2.3+b")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace tamberly::app
