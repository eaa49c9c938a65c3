// The Silero VAD v4 detector: one ONNX Runtime inference per 30 ms frame, carrying the model's
// recurrent state (h, c) from frame to frame, with a two-threshold speech decision.
//
// Not thread-safe: one detector belongs to one thread (the capture thread).
#pragma once

#include "vad/speech_hysteresis.h"
#include "vad/voice_activity_detector.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tamberly::vad {

class SileroVad final : public VoiceActivityDetector {
 public:
  // Loads the model (CPU, one intra-op and one inter-op thread). Fails with a text that says why.
  static std::expected<std::unique_ptr<SileroVad>, std::string> create(const std::filesystem::path& model_path);

  ~SileroVad() override;

  // A frame of exactly kVadFrameSamples samples.
  FrameResult process_frame(std::span<const float> frame) override;
  void reset() override;

  // The speech probability of the last frame that ran (0 before the first).
  float last_probability() const { return last_probability_; }

 private:
  struct Session;
  explicit SileroVad(std::unique_ptr<Session> session);

  static constexpr std::size_t kStateValues = 2 * 1 * 64;

  std::unique_ptr<Session> session_;
  std::array<float, kStateValues> h_{};
  std::array<float, kStateValues> c_{};
  std::int64_t sample_rate_hz_ = kVadSampleRateHz;
  SpeechHysteresis hysteresis_{HysteresisThresholds{.positive = 0.3f, .negative = 0.15f}};
  float last_probability_ = 0.0f;
};

}  // namespace tamberly::vad
