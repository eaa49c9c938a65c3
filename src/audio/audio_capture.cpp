/*
 * Starts the capture thread that owns the microphone. Any empty option is filled with the default
 * backend, detector loader, clock or event sink. The thread logs the devices, runs a
 * CaptureSession over the command receiver until it returns, then logs its end. The handle keeps
 * the sending end and the thread, and shut_down sends Shutdown, drops the sender and joins; it
 * runs from the destructor and before a move assignment replaces the handle.
 */
#include "audio/audio_capture.h"

#include "audio/capture_session.h"
#include "audio/input_devices.h"
#include "audio/pulse_backend.h"
#include "core/logging.h"
#include "vad/silero_vad.h"
#include "vad/smoothed_vad.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace tamberly::audio {
namespace {

constexpr char kLogTarget[] = "tamberly::audio::capture";

void log_devices(IAudioBackend& backend) {
  auto log = core::logger(kLogTarget);
  auto default_device = backend.default_input_device();
  // A failed query and a system without a default input device get the same warning.
  if (!default_device || !default_device->has_value()) {
    // Not fatal: the program runs without a microphone and says so when a recording starts.
    log->warn("マイクが検出されません");
  } else {
    log->info("デフォルトマイクを検出: {}", (*default_device)->name.value_or("不明"));
  }
  auto devices = list_input_devices(backend);
  if (!devices) {
    log->warn("マイクデバイス一覧の取得に失敗: {}", devices.error().message());
    return;
  }
  log->info("検出されたマイクデバイス:");
  for (const auto& device : *devices) log->info("  - {}{}", device.name, device.is_default ? " (デフォルト)" : "");
}

}  // namespace

// Wraps Silero in smoothing: 2 frames to start speech and 15 frames of hangover, about 450 ms at
// the protocol's 30 ms frames.
DetectorLoader silero_detector_loader() {
  return [](const std::filesystem::path& model_path)
             -> std::expected<std::unique_ptr<vad::VoiceActivityDetector>, std::string> {
    auto silero = vad::SileroVad::create(model_path);
    if (!silero) return std::unexpected(silero.error());
    return std::make_unique<vad::SmoothedVad>(std::move(*silero),
                                              vad::SmoothingConfig{.speech_start_frames = 2, .hangover_frames = 15});
  };
}

core::AppResult<AudioCapture> AudioCapture::create(std::shared_ptr<core::IEventSink> events,
                                                   std::filesystem::path vad_model_path) {
  return create(std::move(events), std::move(vad_model_path), CaptureOptions{});
}

core::AppResult<AudioCapture> AudioCapture::create(std::shared_ptr<core::IEventSink> events,
                                                   std::filesystem::path vad_model_path, CaptureOptions options) {
  // Only missing parts are replaced, so fakes passed by tests are kept, and the session never
  // receives a null event sink.
  if (!options.backend) options.backend = make_pulse_backend();
  if (!options.load_detector) options.load_detector = silero_detector_loader();
  if (!options.clock) options.clock = std::make_shared<core::SystemClock>();
  if (!events) events = std::make_shared<core::NullEventSink>();

  // The receiving end moves into the thread and the sending end into the handle.
  auto [tx, rx] = core::make_channel<CaptureCommand>();
  try {
    // std::thread throws system_error when it cannot start a thread; the catch below turns that
    // into AppError::AudioStream.
    std::thread thread([rx = std::move(rx), events = std::move(events), vad_model_path = std::move(vad_model_path),
                        options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "audio-capture");
      // Asking the sound server costs a connection per question (tens of milliseconds, far more on
      // a busy machine): done here, before the first command, it keeps the start-up's thread free.
      log_devices(*options.backend);
      {
        // The block makes the session's destructor finish before the exit record is written.
        CaptureSession session(std::move(events), std::move(vad_model_path), std::move(options));
        run_capture_thread(std::move(rx), session);
      }  // an open stream is dropped here
      core::logger(kLogTarget)->info("音声キャプチャスレッドを終了しました");
    });
    return AudioCapture(std::move(tx), std::move(thread));
  } catch (const std::system_error& error) {
    return std::unexpected(core::AppError::AudioStream(error.what()));
  }
}

AudioCapture::AudioCapture(CaptureCommandSender commands, std::thread thread)
    : commands_(std::move(commands)), thread_(std::move(thread)) {}

AudioCapture::AudioCapture(AudioCapture&&) noexcept = default;

AudioCapture& AudioCapture::operator=(AudioCapture&& other) noexcept {
  // The handle's own thread is stopped and joined before the other's is taken over, so a replaced
  // thread is never left unjoined.
  if (this != &other) {
    shut_down();
    commands_ = std::move(other.commands_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

AudioCapture::~AudioCapture() {
  shut_down();
}

std::expected<void, core::ChannelClosed> AudioCapture::send(CaptureCommand command) const {
  return commands_.send(std::move(command));
}

void AudioCapture::shut_down() {
  // A moved-from or already shut-down handle has no joinable thread, so repeated calls do nothing.
  if (!thread_.joinable()) return;
  (void)commands_.send(CaptureCommand{CaptureCommand::Shutdown{}});
  commands_ = CaptureCommandSender();
  // Blocks until the thread's function has returned.
  thread_.join();
}

}  // namespace tamberly::audio
