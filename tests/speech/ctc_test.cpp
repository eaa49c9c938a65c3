// Greedy CTC decoding, the tokens file, Base64 token texts and the word-marker clean-up.
#include "speech/decode/ctc.h"
#include "speech/decode/tokens.h"

#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace tamberly::speech::decode {
namespace {

// One batch item whose frames have their maximum at the given ids.
std::vector<float> frames_peaking_at(const std::vector<std::int64_t>& ids, std::size_t vocabulary) {
  std::vector<float> values(ids.size() * vocabulary, 0.0f);
  for (std::size_t f = 0; f < ids.size(); ++f) values[f * vocabulary + static_cast<std::size_t>(ids[f])] = 1.0f;
  return values;
}

TEST(Ctc, MergesRepeatsOnlyWhileNothingComesBetween) {
  struct Case {
    std::vector<std::int64_t> arg_maxes;
    CtcResult expected;
  };
  const std::vector<Case> cases{
      {{5, 5, 0, 5, 7, 7}, {{5, 5, 7}, {0, 3, 4}}},
      {{3, 3, 3}, {{3}, {0}}},
      {{3, 4, 3}, {{3, 4, 3}, {0, 1, 2}}},
      {{0, 0}, {{}, {}}},
  };
  for (const auto& [arg_maxes, expected] : cases) {
    const auto values = frames_peaking_at(arg_maxes, 8);
    const std::vector<std::int64_t> lengths{static_cast<std::int64_t>(arg_maxes.size())};
    const auto results = ctc_greedy_decode({values, 1, arg_maxes.size(), 8}, lengths, 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], expected);
  }
}

TEST(Ctc, TiesGoToTheLowestIndexAndNanNeverWins) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values{2.0f, 2.0f, 2.0f,   // all equal: id 0
                                  1.0f, nan,  3.0f,   // NaN skipped: id 2
                                  0.0f, 5.0f, 5.0f};  // equal maxima: id 1
  const std::vector<std::int64_t> lengths{3};
  const auto results = ctc_greedy_decode({values, 1, 3, 3}, lengths, /*blank_id=*/99);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].tokens, (std::vector<std::int64_t>{0, 2, 1}));
}

TEST(Ctc, NanNeverWinsWhereverItStands) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> frame;
    std::vector<std::int64_t> tokens;
  };
  const std::vector<Case> cases{
      {{nan, 1.0f, 3.0f, 2.0f}, {2}},     // NaN first
      {{nan, -5.0f, -7.0f, -9.0f}, {1}},  // NaN first, only negatives after it
      {{1.0f, nan, nan, 0.5f}, {0}},      // NaNs in the middle
      {{-1.0f, -2.0f, -3.0f, nan}, {0}},  // NaN last
      {{nan, nan, nan, -100.0f}, {3}},    // one number among NaNs
      {{nan, nan, nan, nan}, {}},         // no number at all: counts as a blank
      {{-nan, 4.0f, nan, 4.0f}, {1}},     // negative NaN too; equal maxima keep the lowest
  };
  for (const auto& [frame, tokens] : cases) {
    const std::vector<std::int64_t> lengths{1};
    const auto results = ctc_greedy_decode({frame, 1, 1, frame.size()}, lengths, /*blank_id=*/99);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].tokens, tokens) << ::testing::PrintToString(frame);
  }
}

TEST(Ctc, AFrameOfNansSeparatesRepeatsLikeABlank) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values{0.0f, 1.0f, 0.0f,   // id 1
                                  nan,  nan,  nan,    // nothing
                                  0.0f, 1.0f, 0.0f};  // id 1 again, not merged into the first
  const std::vector<std::int64_t> lengths{3};
  const auto results = ctc_greedy_decode({values, 1, 3, 3}, lengths, /*blank_id=*/0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (CtcResult{{1, 1}, {0, 2}}));
}

TEST(Ctc, NeverReadsBeyondTheLogits) {
  const auto values = frames_peaking_at({1, 2}, 4);
  // A length beyond the frames is cut to them.
  const std::vector<std::int64_t> too_long{50};
  auto results = ctc_greedy_decode({values, 1, 2, 4}, too_long, 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].tokens, (std::vector<std::int64_t>{1, 2}));
  // Fewer lengths than batch items: only the items with a length are decoded.
  results = ctc_greedy_decode({values, 2, 1, 4}, too_long, 0);
  EXPECT_EQ(results.size(), 1u);
  // A shape larger than the values decodes nothing.
  EXPECT_TRUE(ctc_greedy_decode({values, 3, 2, 4}, std::vector<std::int64_t>{2, 2, 2}, 0).empty());
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

TEST(Tokens, SplitsEachLineAtItsLastWhiteSpace) {
  testing::TempDir dir;
  write_file(dir / "tokens.txt",
             "<blk> 0\n"
             "  \u2581hello   12  \r\n"
             "broken\n"
             "x y 3\n"
             "bad id\n"
             "\n"
             "last\t+7");  // no final newline; tab separator and a plus sign
  testing::LogCapture logs;
  const auto table = load_tokens(dir / "tokens.txt");
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(*table, (TokenTable{{0, "<blk>"}, {12, "\u2581hello  "}, {3, "x y"}, {7, "last"}}));
  EXPECT_EQ(logs.count(spdlog::level::info, fmt::format("Loaded 4 tokens from \"{}\"", (dir / "tokens.txt").string())),
            1u);
}

TEST(Tokens, LaterLineWinsAndNegativeIdsCount) {
  testing::TempDir dir;
  write_file(dir / "tokens.txt", "a 1\nb 1\nneg -2\n");
  const auto table = load_tokens(dir / "tokens.txt");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(*table, (TokenTable{{1, "b"}, {-2, "neg"}}));
}

TEST(Tokens, ReadFailuresCarryTheIoErrorText) {
  testing::TempDir dir;
  EXPECT_EQ(load_tokens(dir / "missing.txt").error(),
            std::make_error_code(std::errc::no_such_file_or_directory).message());
  write_file(dir / "latin1.txt", "caf\xe9 1\n");
  EXPECT_EQ(load_tokens(dir / "latin1.txt").error(), "stream did not contain valid UTF-8");
}

TEST(Tokens, Base64TextsAreDecodedWhenTheyAreCanonicalUtf8) {
  TokenTable table{{1, "44GT44KT"},  // "こん"
                   {2, "/w=="},      // decodes to 0xFF: not UTF-8
                   {3, "aGk"},       // missing padding
                   {4, "aGl="},      // non-canonical padding bits
                   {5, "<|ja|>"},    // not Base64 at all
                   {6, "YQ=="}};     // "a"
  decode_tokens_base64(table);
  EXPECT_EQ(table, (TokenTable{{1, "こん"}, {2, "/w=="}, {3, "aGk"}, {4, "aGl="}, {5, "<|ja|>"}, {6, "a"}}));
}

TEST(Tokens, CleanupTurnsWordMarkersIntoSpaces) {
  EXPECT_EQ(token_text_cleanup("\u2581hello\u2581world"), " hello world");
  EXPECT_EQ(token_text_cleanup("\u2581\u2581x "), "  x ");
  EXPECT_EQ(token_text_cleanup("plain"), "plain");
}

}  // namespace
}  // namespace tamberly::speech::decode
