/*
 * Computes log-mel filterbank features frame by frame from 16 kHz samples. compute_fbank builds
 * the window, the filterbank and the non-zero span of each filter once per call, and it allocates
 * one real-input FFT plan. For each frame it then copies the samples, pre-emphasises and windows
 * them, and takes the transform and the power spectrum. It sums the power through each filter and
 * takes the logarithm.
 */
#include "speech/features/mel.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tamberly::speech::features {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPreemphasis = 0.97f;
constexpr float kLowFrequencyHz = 20.0f;
constexpr float kHighFrequencyHz = 8000.0f;
constexpr float kLogFloor = 1e-10f;

float hz_to_mel(float hz) {
  return 1127.0f * std::log(1.0f + hz / 700.0f);
}
float mel_to_hz(float mel) {
  return 700.0f * (std::exp(mel / 1127.0f) - 1.0f);
}

struct FftConfigDeleter {
  void operator()(kiss_fftr_state* config) const { kiss_fftr_free(config); }
};
using FftPlan = std::unique_ptr<kiss_fftr_state, FftConfigDeleter>;

// The bins [first, last) where a filter is not zero, so the projection skips the zero weights.
struct FilterSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};

std::vector<FilterSpan> filter_spans(const FeatureMatrix& filters) {
  std::vector<FilterSpan> spans(filters.rows);
  for (std::size_t m = 0; m < filters.rows; ++m) {
    auto weights = filters.row(m);
    auto nonzero = [](float weight) { return weight != 0.0f; };
    auto first = std::find_if(weights.begin(), weights.end(), nonzero);
    // base() of the reverse iterator points one past the last non-zero weight. An all-zero filter
    // keeps the span {0, 0}, whose energy is 0 and so logs as the floor.
    auto last = std::find_if(weights.rbegin(), weights.rend(), nonzero).base();
    if (first < last) {
      spans[m] = {static_cast<std::size_t>(first - weights.begin()), static_cast<std::size_t>(last - weights.begin())};
    }
  }
  return spans;
}

}  // namespace

std::vector<float> window_function(std::size_t length) {
  std::vector<float> window(length);
  if (length == 1) {
    window[0] = 1.0f;  // the formula divides by length - 1
    return window;
  }
  const float denominator = static_cast<float>(length - 1);
  for (std::size_t i = 0; i < length; ++i) {
    // Symmetric form: both end points get 0.54 - 0.46 = 0.08.
    window[i] = 0.54f - 0.46f * std::cos(kTwoPi * static_cast<float>(i) / denominator);
  }
  return window;
}

FeatureMatrix mel_filterbank(std::size_t n_mels, std::size_t n_fft, float sample_rate, float f_min, float f_max) {
  const std::size_t bins = n_fft / 2 + 1;
  FeatureMatrix filters{.rows = n_mels, .cols = bins, .values = std::vector<float>(n_mels * bins, 0.0f)};

  const float mel_low = hz_to_mel(f_min);
  const float mel_range = hz_to_mel(f_max) - mel_low;
  std::vector<float> edges(n_mels + 2);  // fractional FFT bins
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Multiplying before dividing puts the last point exactly on f_max.
    const float mel = static_cast<float>(i) * mel_range / static_cast<float>(n_mels + 1) + mel_low;
    // Hz to fractional bin is bin = hz * n_fft / sample_rate, so 8000 Hz with 512 points at 16 kHz
    // lands on bin 256.
    edges[i] = mel_to_hz(mel) * static_cast<float>(n_fft) / sample_rate;
  }

  for (std::size_t m = 0; m < n_mels; ++m) {
    const float left = edges[m];
    const float centre = edges[m + 1];
    const float right = edges[m + 2];
    auto weights = filters.row(m);
    for (std::size_t k = 0; k < bins; ++k) {
      const float bin = static_cast<float>(k);
      // The left edge is excluded, and the centre falls in the second branch, where its weight is
      // (right - centre) / (right - centre) = 1. Bins at or past right stay 0.
      if (left < bin && bin < centre) {
        weights[k] = (bin - left) / (centre - left);
      } else if (centre <= bin && bin < right) {
        weights[k] = (right - bin) / (right - centre);
      }
    }
  }
  return filters;
}

FeatureMatrix compute_fbank(std::span<const float> samples) {
  FeatureMatrix features{.rows = 0, .cols = kFbankMelBins, .values = {}};
  if (samples.size() < kFbankFrameLength) return features;
  // Example: 16000 samples give (16000 - 400) / 160 + 1 = 98 frames, and samples after the last
  // whole frame are unused.
  features.rows = (samples.size() - kFbankFrameLength) / kFbankFrameShift + 1;
  features.values.resize(features.rows * features.cols);

  const auto window = window_function(kFbankFrameLength);
  const auto filters = mel_filterbank(kFbankMelBins, kFbankFftSize, static_cast<float>(kFbankSampleRateHz),
                                      kLowFrequencyHz, kHighFrequencyHz);
  const auto spans = filter_spans(filters);
  // A real-input FFT gives the same first 257 bins as a complex FFT of the zero-padded frame.
  FftPlan plan(kiss_fftr_alloc(static_cast<int>(kFbankFftSize), 0, nullptr, nullptr));
  // kiss_fftr_alloc returns null when it cannot create the plan, and that case is reported as an
  // allocation error.
  if (!plan) throw std::bad_alloc();

  std::vector<float> frame(kFbankFftSize, 0.0f);  // the last 112 values stay zero
  std::vector<kiss_fft_cpx> spectrum(kFbankFftSize / 2 + 1);
  std::vector<float> power(kFbankFftSize / 2 + 1);

  for (std::size_t t = 0; t < features.rows; ++t) {
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(t * kFbankFrameShift), kFbankFrameLength, frame.begin());
    // The loop runs backwards so that frame[i - 1] still holds the raw sample when frame[i] uses
    // it. The first sample has no predecessor and is scaled by 1 - 0.97 instead.
    for (std::size_t i = kFbankFrameLength - 1; i > 0; --i) frame[i] -= kPreemphasis * frame[i - 1];
    frame[0] -= kPreemphasis * frame[0];
    for (std::size_t i = 0; i < kFbankFrameLength; ++i) frame[i] *= window[i];

    kiss_fftr(plan.get(), frame.data(), spectrum.data());
    for (std::size_t k = 0; k < power.size(); ++k)
      power[k] = spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i;

    auto out = features.row(t);
    for (std::size_t m = 0; m < kFbankMelBins; ++m) {
      const auto weights = filters.row(m);
      float energy = 0.0f;
      // Only the span's bins are summed, since the weights outside it are zero.
      for (std::size_t k = spans[m].first; k < spans[m].last; ++k) energy += weights[k] * power[k];
      // The floor keeps the logarithm finite for a silent frame, where energy is 0.
      out[m] = std::log(std::max(energy, kLogFloor));
    }
  }
  return features;
}

}  // namespace tamberly::speech::features
