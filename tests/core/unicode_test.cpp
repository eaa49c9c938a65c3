#include "core/unicode.h"

#include <gtest/gtest.h>

namespace tamberly::core {
namespace {

TEST(Unicode, FindsTheFirstUtf8ErrorWithItsLength) {
  EXPECT_EQ(find_utf8_error("日本語 ok"), std::nullopt);
  EXPECT_EQ(find_utf8_error(""), std::nullopt);
  struct Case {
    std::string_view text;
    Utf8Error expected;
  };
  const Case cases[] = {
      {"ab\xff", {2, 1}},                 // byte that never starts a character
      {"a\xc3(", {1, 1}},                 // lead byte followed by a non-continuation
      {"\xe3\x81(", {0, 2}},              // three-byte sequence broken at its third byte
      {"\xf0\x9f\x98(", {0, 3}},          // four-byte sequence broken at its fourth byte
      {"\xe0\x80\x80", {0, 1}},           // overlong form: second byte out of range
      {"\xed\xa0\x80", {0, 1}},           // surrogate
      {"\xf4\x90\x80\x80", {0, 1}},       // above U+10FFFF
      {"ok\xe3\x81", {2, std::nullopt}},  // text ends inside a sequence
      {"\xf0\x9f", {0, std::nullopt}},    // likewise
      {"\xc3\xa9\x80", {2, 1}},           // stray continuation byte after a valid character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_utf8_error(c.text), c.expected) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Unicode, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" Hello world. "), "Hello world.");
  EXPECT_EQ(trim_unicode_whitespace("\u3000こんにちは\u3000\n"), "こんにちは");
  EXPECT_EQ(trim_unicode_whitespace("\t\u00a0\u2003"), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  EXPECT_EQ(trim_unicode_whitespace("a b"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\u200bzero-width\u200b"), "\u200bzero-width\u200b");  // not White_Space
  EXPECT_EQ(trim_unicode_whitespace(" \xff "), "\xff");
}

TEST(Unicode, SplitsAtWhiteSpaceAndDecodesCharacters) {
  EXPECT_EQ(split_unicode_whitespace("a\u2028b\u0085c  d\u3000"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(split_unicode_whitespace(" \t ").empty());
  EXPECT_EQ(decode_code_point("あ", 0).value, U'あ');
  EXPECT_EQ(decode_code_point("あ", 0).length, 3u);
  EXPECT_EQ(decode_code_point("a😀", 1).value, U'😀');
  EXPECT_EQ(decode_code_point("\xff", 0).value, U'\uFFFD');
  EXPECT_EQ(decode_code_point("\xff", 0).length, 1u);
}

}  // namespace
}  // namespace tamberly::core
