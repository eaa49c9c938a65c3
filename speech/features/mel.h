// The log-mel filterbank front end of the SenseVoice engine: 25 ms frames every 10 ms, pre-emphasis,
// Hamming window, 512-point FFT, 80 triangular mel filters from 20 Hz to 8 kHz, natural logarithm.
// All arithmetic is in 32-bit floats; there is no dither and no removal of the frame mean.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tamberly::speech::features {

// A dense row-major matrix: rows are frames in time order.
struct FeatureMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<float> values;  // rows * cols

  std::span<const float> row(std::size_t index) const { return {values.data() + index * cols, cols}; }
  std::span<float> row(std::size_t index) { return {values.data() + index * cols, cols}; }
};

inline constexpr std::size_t kFbankSampleRateHz = 16000;
inline constexpr std::size_t kFbankFrameLength = 400;  // samples (25 ms)
inline constexpr std::size_t kFbankFrameShift = 160;   // samples (10 ms)
inline constexpr std::size_t kFbankFftSize = 512;
inline constexpr std::size_t kFbankMelBins = 80;

// The symmetric Hamming window of `length` points.
std::vector<float> window_function(std::size_t length);

// Triangular filters on the mel scale, n_mels rows of n_fft / 2 + 1 weights. The filter edges stay
// at fractional FFT bins; the filters are not normalised to equal area.
FeatureMatrix mel_filterbank(std::size_t n_mels, std::size_t n_fft, float sample_rate, float f_min, float f_max);

// Samples on the 16-bit integer scale (about -32768 to 32767) at 16 kHz -> T x 80 log-mel matrix,
// T = (n - 400) / 160 + 1 whole frames (0 rows below 400 samples).
FeatureMatrix compute_fbank(std::span<const float> samples);

}  // namespace tamberly::speech::features
