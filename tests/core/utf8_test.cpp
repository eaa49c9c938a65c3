/*
 * Checks the UTF-8 helpers: counting and cutting by character, validation, and repair or decoding
 * of bad input. In repair and decoding, each invalid byte becomes one U+FFFD, and that includes
 * each byte of a sequence that was cut short.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace tamberly::core {
namespace {

TEST(Utf8, CountsCharactersNotBytes) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("こんにちは"), 5u);
  EXPECT_EQ(char_count("a😀b"), 3u);
  EXPECT_EQ(char_count("\xff\xfe"), 2u);  // invalid bytes count one each
}

TEST(Utf8, TakeAndTruncateNeverSplitACharacter) {
  EXPECT_EQ(take_chars("こんにちは", 2), "こん");
  EXPECT_EQ(take_chars("ab", 5), "ab");
  // A 7-byte limit falls inside the third 3-byte character, so the cut rounds down to 6 bytes. A
  // 2-byte limit fits no whole character, so the result is empty.
  EXPECT_EQ(truncate_at_char_boundary("あいう", 7), "あい");  // 3 bytes each
  EXPECT_EQ(truncate_at_char_boundary("あいう", 6), "あい");
  EXPECT_EQ(truncate_at_char_boundary("あいう", 2), "");
  EXPECT_EQ(truncate_at_char_boundary("abc", 10), "abc");
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(is_valid_utf8("日本語 text"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe3\x81"));      // cut short
  EXPECT_EQ(ascii_lower("Firefox.EXE"), "firefox.exe");
}

TEST(Utf8, RepairsInvalidTextForMessages) {
  EXPECT_EQ(to_valid_utf8("ok\xff\xe3\x81"), "ok\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(to_valid_utf8("日本語"), "日本語");
}

TEST(Utf8, DecodesToCodePointsWithReplacementForBadBytes) {
  EXPECT_EQ(decode_utf8("aé、😀"), U"aé、😀");
  // The literal is split so that b is not read as part of the hex escape before it.
  EXPECT_EQ(decode_utf8("a\xff"
                        "b\xe3\x81"),
            U"a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8(""), U"");
}

}  // namespace
}  // namespace tamberly::core
