// What the capture thread is built from besides its command channel; tests replace parts of it.
#pragma once

#include "audio/audio_backend.h"
#include "core/clock.h"
#include "vad/voice_activity_detector.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tamberly::audio {

// Loads the voice-activity detector from the model file, or says why it cannot.
using DetectorLoader = std::function<std::expected<std::unique_ptr<vad::VoiceActivityDetector>, std::string>(
    const std::filesystem::path& model_path)>;

// The Silero VAD v4 detector behind the smoothing the capture uses (speech after 2 frames, 15
// frames of hangover).
DetectorLoader silero_detector_loader();

struct CaptureOptions {
  // Default: the system's PulseAudio server.
  std::shared_ptr<IAudioBackend> backend;
  // Default: silero_detector_loader().
  DetectorLoader load_detector;
  // Default: the system clock. Paces "audio-level".
  std::shared_ptr<const core::IClock> clock;
};

}  // namespace tamberly::audio
