// The filterbank front end: framing, window, mel filters, log floor, LFR stacking and CMVN.
#include "speech/features/lfr.h"
#include "speech/features/mel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tamberly::speech::features {
namespace {

// The expected counts fit frames of 400 samples stepped by 160, with no padding: 16000 samples
// give 1 + (16000 - 400) / 160 = 1 + 97 = 98 rows, and 559 samples still give only one. Each row
// has 80 mel bins whatever the input length.
TEST(Fbank, FrameCountCountsOnlyWholeFrames) {
  struct Case {
    std::size_t samples;
    std::size_t rows;
  };
  for (const auto& [samples, rows] :
       {Case{0, 0}, Case{399, 0}, Case{400, 1}, Case{559, 1}, Case{560, 2}, Case{16000, 98}}) {
    const auto features = compute_fbank(std::vector<float>(samples, 100.0f));
    EXPECT_EQ(features.rows, rows) << samples << " samples";
    EXPECT_EQ(features.cols, 80u);
    EXPECT_EQ(features.values.size(), rows * 80);
  }
}

// All-zero input gives zero energy in every filter, so each bin takes the same clamped value
// instead of minus infinity from a log of zero.
TEST(Fbank, SilenceSitsOnTheLogFloorInEveryBin) {
  const auto features = compute_fbank(std::vector<float>(400, 0.0f));
  ASSERT_EQ(features.rows, 1u);
  for (float value : features.values) EXPECT_NEAR(value, -23.02585f, 1e-4f);
}

TEST(Fbank, OneKilohertzSinePeaksInTheFilterCentredNearIt) {
  // On the mel scale from 20 Hz to 8 kHz with 80 filters, filter 27 is centred at about 1003 Hz
  // and its neighbours at about 966 Hz and 1041 Hz.
  std::vector<float> samples(16000);
  // One second at 16 kHz with an amplitude of 10000, loud enough for the tone to dominate every
  // frame.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        10000.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 16000.0));
  }
  const auto features = compute_fbank(samples);
  ASSERT_GT(features.rows, 10u);
  // The first, middle and last frames are checked, so a steady tone must peak in the same bin
  // throughout.
  for (std::size_t t : {std::size_t{0}, features.rows / 2, features.rows - 1}) {
    const auto row = features.row(t);
    EXPECT_EQ(std::max_element(row.begin(), row.end()) - row.begin(), 27) << "frame " << t;
  }
}

// For 400 points the ends sit at the Hamming minimum 0.54 - 0.46 = 0.08. The centre falls between
// samples 199 and 200, so those two share the largest value, just below 1.
TEST(Fbank, HammingWindowIsSymmetricWithItsPeakInTheMiddle) {
  const auto window = window_function(400);
  ASSERT_EQ(window.size(), 400u);
  EXPECT_NEAR(window.front(), 0.08f, 1e-6f);
  EXPECT_NEAR(window.back(), 0.08f, 1e-6f);
  EXPECT_EQ(std::max_element(window.begin(), window.end()) - window.begin(), 199);
  EXPECT_FLOAT_EQ(window[199], window[200]);
  EXPECT_NEAR(window[199], 0.99999f, 5e-6f);
  EXPECT_LT(window[199], 1.0f);
}

// A 512-point FFT at 16 kHz gives 257 bins spaced 31.25 Hz apart, so the 20 Hz lower edge lands at
// bin 20 / 31.25 = 0.64.
TEST(Fbank, MelFiltersSpanBinZeroPointSixFourToTheLastBin) {
  const auto filters = mel_filterbank(80, 512, 16000.0f, 20.0f, 8000.0f);
  ASSERT_EQ(filters.rows, 80u);
  ASSERT_EQ(filters.cols, 257u);
  // The first filter rises from bin 0.64: bin 0 lies outside it, bin 1 inside.
  EXPECT_EQ(filters.row(0)[0], 0.0f);
  EXPECT_GT(filters.row(0)[1], 0.0f);
  // The last filter ends on bin 256 (8 kHz after the round trip through the mel scale, within a
  // float's rounding), so that bin gets next to no weight.
  EXPECT_GT(filters.row(79)[255], 0.1f);
  EXPECT_NEAR(filters.row(79)[256], 0.0f, 1e-5f);
  for (std::size_t m = 0; m < filters.rows; ++m) {
    const auto row = filters.row(m);
    EXPECT_LE(*std::max_element(row.begin(), row.end()), 1.0f) << "filter " << m;
  }
}

// Builds a matrix in which every value of row r equals r, so any output value tells which input
// frame it came from.
FeatureMatrix numbered_rows(std::size_t rows, std::size_t cols) {
  FeatureMatrix matrix{.rows = rows, .cols = cols, .values = std::vector<float>(rows * cols)};
  for (std::size_t r = 0; r < rows; ++r)
    std::fill_n(matrix.values.begin() + static_cast<long>(r * cols), cols, float(r));
  return matrix;
}

// Seven frames are stacked per row with a step of six: 98 frames give 1 + (98 - 7) / 6 = 16 rows,
// and fewer than 7 frames give none, since no row is padded. Rows are 7 × 80 = 560 wide.
TEST(Lfr, StackedRowCountFollowsWindowAndShift) {
  struct Case {
    std::size_t frames;
    std::size_t rows;
  };
  for (const auto& [frames, rows] : {Case{0, 0}, Case{6, 0}, Case{7, 1}, Case{12, 1}, Case{13, 2}, Case{98, 16}}) {
    const auto stacked = apply_lfr(numbered_rows(frames, 80), 7, 6);
    EXPECT_EQ(stacked.rows, rows) << frames << " frames";
    EXPECT_EQ(stacked.cols, 560u);
    EXPECT_EQ(stacked.values.size(), rows * 560);
  }
}

// Row i starts at frame 6i, so block k of row i must hold frame 6i + k; for row 1 that is frames 6
// to 12, the last of the 13.
TEST(Lfr, EachRowConcatenatesTheWindowInOrderWithoutPadding) {
  const auto stacked = apply_lfr(numbered_rows(13, 3), 7, 6);
  ASSERT_EQ(stacked.rows, 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    for (std::size_t k = 0; k < 7; ++k) {
      for (std::size_t d = 0; d < 3; ++d) {
        EXPECT_EQ(stacked.row(i)[k * 3 + d], float(i * 6 + k)) << "row " << i << " block " << k;
      }
    }
  }
}

// A step of zero would never advance through the frames, so the function must return an empty
// result instead.
TEST(Lfr, ZeroShiftGivesNoRowsInsteadOfLoopingForever) {
  EXPECT_EQ(apply_lfr(numbered_rows(20, 80), 7, 0).rows, 0u);
}

// Each column is transformed as (x + mean) × scale. Zero means and unit scales leave the values
// unchanged; after that, row 2 column 0 becomes (2 - 1) × 2 = 2 and row 0 column 3 becomes (0 + 2)
// × 1 = 2.
TEST(Lfr, CmvnAddsTheNegatedMeanThenScales) {
  auto matrix = numbered_rows(3, 4);
  const auto original = matrix.values;
  apply_cmvn(matrix, std::vector<float>(4, 0.0f), std::vector<float>(4, 1.0f));
  EXPECT_EQ(matrix.values, original);

  apply_cmvn(matrix, std::vector<float>{-1.0f, 0.0f, 1.0f, 2.0f}, std::vector<float>{2.0f, 1.0f, 0.5f, 1.0f});
  EXPECT_EQ(matrix.row(2)[0], (2.0f - 1.0f) * 2.0f);
  EXPECT_EQ(matrix.row(2)[2], (2.0f + 1.0f) * 0.5f);
  EXPECT_EQ(matrix.row(0)[3], 2.0f);
}

// Only columns reached by both vectors change: column 0 becomes (1 + 1) × 10 = 20, while column 1
// keeps its 1 even though a scale exists for it.
TEST(Lfr, CmvnVectorsShorterThanTheRowLeaveTheRestAlone) {
  auto matrix = numbered_rows(2, 4);
  apply_cmvn(matrix, std::vector<float>{1.0f}, std::vector<float>{10.0f, 10.0f});
  EXPECT_EQ(matrix.row(1)[0], 20.0f);
  EXPECT_EQ(matrix.row(1)[1], 1.0f);
  EXPECT_EQ(matrix.row(1)[3], 1.0f);
}

}  // namespace
}  // namespace tamberly::speech::features
