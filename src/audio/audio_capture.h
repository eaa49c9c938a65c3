// The handle of the capture thread "audio-capture", created once at start-up and kept by the
// coordinator for the life of the process. The protocol it carries is in audio/capture_command.h.
//
// Thread-safety: `send` and `command_sender` may be called from any thread. Destroying the handle
// sends Shutdown and joins the thread (at most one idle wait, about 100 ms).
#pragma once

#include "audio/capture_command.h"
#include "audio/capture_options.h"
#include "core/app_error.h"
#include "core/event_sink.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <thread>

namespace tamberly::audio {

class AudioCapture {
 public:
  // Starts the capture thread. The program runs without any microphone: a missing device is only
  // logged here and reported when a recording starts. Fails with `AppError::AudioStream` when the
  // thread cannot be created.
  //   events: receives "audio-level" while recording.
  //   vad_model_path: the Silero VAD model, loaded at the first recording with silence auto-stop on.
  static core::AppResult<AudioCapture> create(std::shared_ptr<core::IEventSink> events,
                                              std::filesystem::path vad_model_path);

  // The same with parts replaced (tests use fakes of devices that cannot exist here).
  static core::AppResult<AudioCapture> create(std::shared_ptr<core::IEventSink> events,
                                              std::filesystem::path vad_model_path, CaptureOptions options);

  AudioCapture(AudioCapture&&) noexcept;
  AudioCapture& operator=(AudioCapture&&) noexcept;
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;
  ~AudioCapture();

  // Hands a command to the capture thread; fails only when the thread has ended.
  std::expected<void, core::ChannelClosed> send(CaptureCommand command) const;

  // A copy of the command channel's sending end, for a coordinator that holds the channel itself.
  CaptureCommandSender command_sender() const { return commands_; }

 private:
  AudioCapture(CaptureCommandSender commands, std::thread thread);
  void shut_down();

  CaptureCommandSender commands_;
  std::thread thread_;
};

}  // namespace tamberly::audio
