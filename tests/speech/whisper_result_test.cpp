/*
 * Tests build_whisper_result, which turns raw whisper segments (a text pointer plus start and end
 * times) into a TranscriptionResult. Segment texts are kept as given, while the transcript is
 * their concatenation with Unicode white space trimmed from its ends. Times are in hundredths of a
 * second. A null or invalid UTF-8 text fails the whole result with an Inference error.
 */
#include "speech/whisper_result.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamberly::speech {
namespace {

TEST(WhisperResult, JoinsSegmentsWithoutSeparatorAndTrimsOnlyTheTranscript) {
  // Times are hundredths of a second: 150 becomes 1.5 and 320 becomes 3.2.
  const std::vector<RawWhisperSegment> raw = {{" Hello", 0, 150}, {" world.", 150, 320}};
  const auto result = build_whisper_result(raw);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->text, "Hello world.");
  ASSERT_TRUE(result->segments);
  ASSERT_EQ(result->segments->size(), 2u);
  EXPECT_EQ((*result->segments)[0].text, " Hello");
  EXPECT_EQ((*result->segments)[1].text, " world.");
  EXPECT_FLOAT_EQ((*result->segments)[1].start, 1.5f);
  EXPECT_FLOAT_EQ((*result->segments)[1].end, 3.2f);
}

TEST(WhisperResult, TrimsUnicodeWhiteSpaceSuchAsTheIdeographicSpace) {
  // The ideographic spaces sit at the two ends of the joined text, so both are trimmed.
  const std::vector<RawWhisperSegment> raw = {{"\u3000こんにちは", 0, 100}, {"。\u3000", 100, 200}};
  const auto result = build_whisper_result(raw);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "こんにちは。");
}

TEST(WhisperResult, NoSegmentsGiveEmptyTextAndAPresentEmptyList) {
  // Even with no segments the list is present, only empty.
  const auto result = build_whisper_result({});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "");
  ASSERT_TRUE(result->segments.has_value());
  EXPECT_TRUE(result->segments->empty());
}

TEST(WhisperResult, RefusesNullAndInvalidUtf8Texts) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "inference error: Whisper returned a null pointer."},
      {" ab\xff", "inference error: Invalid UTF-8 detected in a string from Whisper. Index: 3, Length: 1."},
      {" \xe3\x81(", "inference error: Invalid UTF-8 detected in a string from Whisper. Index: 1, Length: 2."},
      {" \xe3\x81", "inference error: Invalid UTF-8 detected in a string from Whisper. Index: 1."},
  };
  for (const auto& c : cases) {
    // A valid first segment comes before the bad one, yet the index counts bytes within the bad
    // segment (3 for " ab\xff", not 5 + 3 = 8). A length is given only when bytes follow the
    // broken sequence.
    const std::vector<RawWhisperSegment> raw = {{" fine", 0, 10}, {c.text, 10, 20}};
    const auto result = build_whisper_result(raw);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), EngineError::Kind::Inference);
    EXPECT_EQ(result.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace tamberly::speech
