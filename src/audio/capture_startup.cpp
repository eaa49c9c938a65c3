/*
 * Resolves the path of the bundled VAD model, logs it and creates the audio capture with it,
 * turning either failure into plain text.
 */
#include "audio/capture_startup.h"

#include "core/logging.h"
#include "core/resources.h"

#include <fmt/format.h>

namespace tamberly::audio {

std::expected<AudioCapture, std::string> create_audio_capture_at_startup(std::shared_ptr<core::IEventSink> events) {
  auto model_path = core::resolve_resource(kVadModelResource);
  if (!model_path) return std::unexpected(fmt::format("VADモデルパスの解決に失敗: {}", model_path.error()));
  core::logger("tamberly")->info("VADモデルパス: \"{}\"", model_path->string());
  auto capture = AudioCapture::create(std::move(events), *model_path);
  // The capture's AppError is passed on as its message text.
  if (!capture) return std::unexpected(capture.error().message());
  return std::move(*capture);
}

}  // namespace tamberly::audio
