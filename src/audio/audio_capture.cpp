#include "audio/audio_capture.h"

#include "core/logging.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <utility>

namespace tamberly::audio {
namespace {

// Placeholder loop until the capture session is in: answers every Start with a failure and every
// Stop with "not recording", so callers can be built and tested against the protocol.
void run_capture_thread(CaptureCommandReceiver commands) {
  auto log = core::logger("tamberly::audio::capture");
  log->info("音声キャプチャスレッドを起動しました");
  for (;;) {
    auto command = commands.recv_for(std::chrono::milliseconds(100));
    if (!command) {
      if (command.error() == core::RecvError::Timeout) continue;
      break;
    }
    if (auto* start = std::get_if<CaptureCommand::Start>(&command->value)) {
      if (start->start_reply) (void)start->start_reply.send(std::unexpected(core::AppError::MicNotFound()));
    } else if (auto* stop = std::get_if<CaptureCommand::Stop>(&command->value)) {
      (void)stop->reply.send(std::unexpected(std::string("録音中ではありません")));
    } else {
      break;
    }
  }
  log->info("音声キャプチャスレッドを終了しました");
}

}  // namespace

core::AppResult<AudioCapture> AudioCapture::create(std::shared_ptr<core::IEventSink> events,
                                                   std::filesystem::path vad_model_path) {
  return create(std::move(events), std::move(vad_model_path), nullptr);
}

core::AppResult<AudioCapture> AudioCapture::create(std::shared_ptr<core::IEventSink>, std::filesystem::path,
                                                   std::shared_ptr<IAudioBackend>) {
  auto [tx, rx] = core::make_channel<CaptureCommand>();
  try {
    std::thread thread([rx = std::move(rx)]() mutable {
      pthread_setname_np(pthread_self(), "audio-capture");
      run_capture_thread(std::move(rx));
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
  if (!thread_.joinable()) return;
  (void)commands_.send(CaptureCommand{CaptureCommand::Shutdown{}});
  commands_ = CaptureCommandSender();
  thread_.join();
}

}  // namespace tamberly::audio
