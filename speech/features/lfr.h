// Low-frame-rate stacking and mean/variance normalisation of filterbank features.
#pragma once

#include "speech/features/mel.h"

#include <cstddef>
#include <span>

namespace tamberly::speech::features {

// Stacks `window` consecutive rows every `shift` rows: output row i is input rows i * shift ...
// i * shift + window - 1 side by side. Nothing is padded: fewer than `window` rows (or a shift of
// 0, which a model must never declare) give 0 rows of window * cols values.
FeatureMatrix apply_lfr(const FeatureMatrix& features, std::size_t window, std::size_t shift);

// x = (x + neg_mean[j]) * inv_stddev[j] for every column j. Both vectors must hold at least
// `cols` values (the engine checks this when it loads the model); columns beyond a shorter
// vector are left unchanged rather than read out of bounds.
void apply_cmvn(FeatureMatrix& features, std::span<const float> neg_mean, std::span<const float> inv_stddev);

}  // namespace tamberly::speech::features
