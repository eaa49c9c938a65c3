// The program's start-up step for the capture: find the VAD model among the resources and start
// the capture thread.
#pragma once

#include "audio/audio_capture.h"

#include <expected>
#include <memory>
#include <string>

namespace tamberly::audio {

inline constexpr char kVadModelResource[] = "resources/models/silero_vad_v4.onnx";

// Resolves kVadModelResource in the resource folder (logging "VADモデルパス: \"{}\"") and creates the
// capture. Fails with "VADモデルパスの解決に失敗: {}" or the display text of the capture's error;
// either ends the start-up.
std::expected<AudioCapture, std::string> create_audio_capture_at_startup(std::shared_ptr<core::IEventSink> events);

}  // namespace tamberly::audio
