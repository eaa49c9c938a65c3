// Everything the capture thread owns and does: the commands of a recording (start, stop,
// shutdown), the processing of each chunk of device audio (level, conversion to 16 kHz, voice
// activity) and the silence auto-stop. Lives on the capture thread only; no locks.
#pragma once

#include "audio/audio_backend.h"
#include "audio/capture_command.h"
#include "audio/capture_options.h"
#include "audio/capture_resampler.h"
#include "audio/sample_channel.h"
#include "core/event_sink.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tamberly::audio {

class CaptureSession {
 public:
  enum class Flow { Continue, Exit };

  // `options` must be complete (backend, detector loader and clock set).
  CaptureSession(std::shared_ptr<core::IEventSink> events, std::filesystem::path vad_model_path,
                 CaptureOptions options);
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Applies one command. Exit after Shutdown.
  Flow handle_capture_command(CaptureCommand command);

  bool recording() const { return recording_; }

  // While recording: waits up to `timeout` for a chunk of the stream and processes it.
  void pump_samples(std::chrono::milliseconds timeout);

  // Level metering, conversion to 16 kHz and voice activity for one chunk at the device rate.
  void process_chunk(std::span<const float> chunk);

 private:
  void start_capture_session(CaptureCommand::Start& start);
  void stop_capture_session(CaptureCommand::Stop& stop);
  void shutdown();
  void close_stream();
  void configure_silence(CaptureCommand::Start& start);
  void feed_voice_activity(std::span<const float> samples);
  // Answers the Start with `error` and disarms the silence counter.
  void fail_start(CaptureCommand::Start& start, core::AppError error);

  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<core::IEventSink> events_;
  CaptureOptions options_;

  std::unique_ptr<IInputStream> stream_;
  SilenceSender silence_tx_;
  std::uint32_t silence_frame_threshold_ = 0;
  std::uint32_t silence_frame_count_ = 0;
  bool silence_auto_stop_ = false;
  bool silence_notified_ = false;
  std::optional<SampleReceiver> sample_rx_;
  std::vector<float> samples_;
  std::vector<float> vad_buffer_;
  std::size_t vad_frame_size_ = vad::kVadFrameSamples;
  std::filesystem::path vad_model_path_;
  std::optional<CaptureResampler> resampler_;
  std::chrono::steady_clock::time_point last_level_emit_;
  std::unique_ptr<vad::VoiceActivityDetector> detector_;
  bool recording_ = false;
  bool detector_loaded_ = false;
};

// The loop of the thread "audio-capture": idle it waits up to 100 ms for a command; recording it
// waits up to 5 ms for audio and then looks at the command channel. Ends on Shutdown or when every
// command sender is gone.
void run_capture_thread(CaptureCommandReceiver commands, CaptureSession& session);

}  // namespace tamberly::audio
