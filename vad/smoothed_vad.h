// Smoothing over another detector: speech begins only after a run of speech frames and outlasts
// short pauses by a hangover, so single-frame blips neither start nor end speech.
#pragma once

#include "vad/voice_activity_detector.h"

#include <cstdint>
#include <memory>

namespace tamberly::vad {

struct SmoothingConfig {
  // Consecutive speech frames of the inner detector before speech is reported.
  std::uint32_t speech_start_frames = 2;
  // Non-speech frames still reported as speech after speech.
  std::uint32_t hangover_frames = 15;
};

class SmoothedVad final : public VoiceActivityDetector {
 public:
  SmoothedVad(std::unique_ptr<VoiceActivityDetector> inner, SmoothingConfig config = {});

  FrameResult process_frame(std::span<const float> frame) override;
  void reset() override;

 private:
  std::unique_ptr<VoiceActivityDetector> inner_;
  SmoothingConfig config_;
  std::uint32_t speech_run_ = 0;
  std::uint32_t hangover_left_ = 0;
  bool in_speech_ = false;
};

}  // namespace tamberly::vad
