// The interface through which the capture holds its voice-activity detector: one 30 ms frame of
// 16 kHz samples in, speech or non-speech out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace tamberly::vad {

inline constexpr std::uint32_t kVadSampleRateHz = 16000;
// 30 ms at 16 kHz.
inline constexpr std::size_t kVadFrameSamples = 480;

enum class FrameActivity { Speech, NonSpeech };

// The frame's activity, or an error text.
using FrameResult = std::expected<FrameActivity, std::string>;

class VoiceActivityDetector {
 public:
  virtual ~VoiceActivityDetector() = default;
  virtual FrameResult process_frame(std::span<const float> frame) = 0;
  // Forgets everything carried over from earlier frames.
  virtual void reset() = 0;
};

}  // namespace tamberly::vad
