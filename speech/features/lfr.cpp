/*
 * Reshapes a feature matrix for the model's input: apply_lfr builds a new matrix of stacked row
 * windows, and apply_cmvn shifts and scales each column in place.
 */
#include "speech/features/lfr.h"

#include <algorithm>

namespace tamberly::speech::features {

FeatureMatrix apply_lfr(const FeatureMatrix& features, std::size_t window, std::size_t shift) {
  FeatureMatrix stacked{.rows = 0, .cols = window * features.cols, .values = {}};
  if (shift == 0 || window == 0 || features.rows < window) return stacked;
  // Example: 10 rows with window 7 and shift 6 give (10 - 7) / 6 + 1 = 1 row; rows left over at
  // the end are dropped.
  stacked.rows = (features.rows - window) / shift + 1;
  stacked.values.resize(stacked.rows * stacked.cols);
  for (std::size_t i = 0; i < stacked.rows; ++i) {
    // Rows i*shift ... i*shift + window - 1 are contiguous in the input: one copy per output row.
    const auto first = features.values.begin() + static_cast<std::ptrdiff_t>(i * shift * features.cols);
    std::copy_n(first, stacked.cols, stacked.values.begin() + static_cast<std::ptrdiff_t>(i * stacked.cols));
  }
  return stacked;
}

void apply_cmvn(FeatureMatrix& features, std::span<const float> neg_mean, std::span<const float> inv_stddev) {
  const std::size_t cols = std::min({features.cols, neg_mean.size(), inv_stddev.size()});
  for (std::size_t r = 0; r < features.rows; ++r) {
    auto row = features.row(r);
    for (std::size_t j = 0; j < cols; ++j) row[j] = (row[j] + neg_mean[j]) * inv_stddev[j];
  }
}

}  // namespace tamberly::speech::features
