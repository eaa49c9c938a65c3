// The input level shown by the widget: the root mean square of a chunk, capped at 1.0.
#pragma once

#include <cmath>
#include <span>

namespace tamberly::audio {

inline float rms_level(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  double sum_of_squares = 0.0;
  for (float sample : samples) sum_of_squares += static_cast<double>(sample) * sample;
  const double rms = std::sqrt(sum_of_squares / static_cast<double>(samples.size()));
  return rms >= 1.0 ? 1.0f : static_cast<float>(rms);
}

}  // namespace tamberly::audio
