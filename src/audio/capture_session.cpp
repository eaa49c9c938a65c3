/*
 * Runs one recording at a time on the capture thread. A Start picks a device, builds the 16 kHz
 * resampler, arms the optional silence detector and opens a backend stream whose data callback
 * pushes mono chunks into a bounded sample channel. While recording, run_capture_thread alternates
 * two steps: pump_samples pulls a chunk through level metering, resampling and voice activity, and
 * then the loop checks for a command. Stop closes the stream, drains the channel and the
 * resampler's tail, and replies with the whole 16 kHz buffer. Shutdown tears the same state down
 * without a reply.
 */
#include "audio/capture_session.h"

#include "audio/level_meter.h"
#include "audio/sample_format.h"
#include "core/logging.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace tamberly::audio {
namespace {

// When idle, one command wait may last this long; a timeout just loops.
constexpr auto kIdleCommandWait = std::chrono::milliseconds(100);
constexpr auto kRecordingSampleWait = std::chrono::milliseconds(5);
// At most one audio-level event per 50 ms, so up to 20 per second, whatever the chunk rate.
constexpr auto kLevelEmitInterval = std::chrono::milliseconds(50);
// 33 frames of 30 ms per second of silence (0.99 s).
constexpr std::uint64_t kSilenceFramesPerSecond = 33;

void answer_start(CaptureCommand::Start& start, StartReply reply) {
  // A Start without a reply channel is answered by nobody, and the result of the send is ignored.
  if (start.start_reply) (void)start.start_reply.send(std::move(reply));
}

}  // namespace

CaptureSession::CaptureSession(std::shared_ptr<core::IEventSink> events, std::filesystem::path vad_model_path,
                               CaptureOptions options)
    : log_(core::logger("tamberly::audio::capture")),
      events_(std::move(events)),
      options_(std::move(options)),
      vad_model_path_(std::move(vad_model_path)),
      last_level_emit_(options_.clock->steady_now()) {
  vad_buffer_.reserve(2 * vad_frame_size_);
}

CaptureSession::~CaptureSession() {
  // Releases the stream, together with the sending end its data callback holds, before the sample
  // receiver and the other members. By declaration order the stream would otherwise be destroyed
  // after them.
  stream_.reset();
}

CaptureSession::Flow CaptureSession::handle_capture_command(CaptureCommand command) {
  if (auto* start = std::get_if<CaptureCommand::Start>(&command.value)) {
    start_capture_session(*start);
  } else if (auto* stop = std::get_if<CaptureCommand::Stop>(&command.value)) {
    stop_capture_session(*stop);
  } else {
    shutdown();
    return Flow::Exit;
  }
  return Flow::Continue;
}

void CaptureSession::fail_start(CaptureCommand::Start& start, core::AppError error) {
  // A failed start arms no silence counter.
  silence_tx_ = SilenceSender();
  answer_start(start, std::unexpected(std::move(error)));
}

void CaptureSession::start_capture_session(CaptureCommand::Start& start) {
  if (recording_) {
    log_->warn("既に録音中です");
    answer_start(start, std::unexpected(core::AppError::AlreadyRecording()));
    return;
  }

  // The chosen microphone when it is present, else the system's default one.
  std::optional<InputDevice> device;
  // An absent or empty name means the default device. A failed enumeration is treated like a name
  // that was not found.
  if (start.device_name && !start.device_name->empty()) {
    if (auto devices = options_.backend->input_devices(); devices) {
      auto found = std::ranges::find_if(*devices, [&](const InputDevice& candidate) {
        return candidate.name && *candidate.name == *start.device_name;
      });
      if (found != devices->end()) device = *found;
    }
    if (!device) log_->warn("選択されたマイクが見つかりません。既定のマイクを使用します: {}", *start.device_name);
  }
  if (!device) {
    auto default_device = options_.backend->default_input_device();
    if (!default_device) {
      const auto text = fmt::format("マイク設定の取得に失敗: {}", default_device.error());
      log_->error("{}", text);
      fail_start(start, core::AppError::AudioStream(text));
      return;
    }
    if (!default_device->has_value()) {
      log_->error("マイクが検出されません");
      fail_start(start, core::AppError::MicNotFound());
      return;
    }
    // default_device is an expected holding an optional; the double dereference takes the device
    // out of both.
    device = std::move(**default_device);
  }

  auto config = options_.backend->default_input_config(*device);
  if (!config) {
    const auto text = fmt::format("マイク設定の取得に失敗: {}", config.error());
    log_->error("{}", text);
    fail_start(start, core::AppError::AudioStream(text));
    return;
  }

  // sample_rx_ is replaced on every Start. If a later step fails, this receiver stays in place
  // while recording_ remains false.
  auto [sample_tx, sample_rx] = make_sample_channel(kSampleChannelCapacity);
  sample_rx_ = std::move(sample_rx);

  // Converts from the device rate to kRecordingSampleRateHz; equal rates give a pass-through
  // resampler.
  auto resampler = CaptureResampler::create(config->sample_rate_hz, kRecordingSampleRateHz);
  if (!resampler) {
    const auto text = fmt::format("リサンプラーの作成に失敗: {}", resampler.error());
    log_->error("リサンプラー初期化エラー: {}", text);
    fail_start(start, core::AppError::AudioStream(text));
    return;
  }
  resampler_ = std::move(*resampler);
  // Clears whatever a previous recording or failed start left, before any chunk of this recording
  // arrives.
  samples_.clear();
  vad_buffer_.clear();

  configure_silence(start);

  if (!is_supported_capture_format(config->format)) {
    const auto text = fmt::format("未対応のサンプルフォーマット: {}", sample_format_name(config->format));
    log_->error("{}", text);
    fail_start(start, core::AppError::AudioStream(text));
    return;
  }

  // The data callback owns the only sending end; dropping the stream closes the channel.
  auto sender = std::make_shared<SampleSender>(std::move(sample_tx));
  // Format and channel count are copied into the callback, so it needs nothing from the session.
  const SampleFormat format = config->format;
  const std::uint16_t channels = config->channels;
  auto on_data = [sender, format, channels](const void* data, std::size_t bytes) {
    sender->try_send(interleaved_to_mono(data, bytes, format, channels));
  };
  // The error callback holds its own copy of the logger pointer, not this.
  auto on_error = [log = log_](const std::string& error) { log->error("音声ストリームエラー: {}", error); };
  auto stream = options_.backend->build_input_stream(*device, *config, std::move(on_data), std::move(on_error));
  if (!stream) {
    const auto text = fmt::format("ストリーム構築に失敗: {}", stream.error());
    log_->error("{}", text);
    fail_start(start, core::AppError::AudioStream(text));
    return;
  }
  if (auto played = (*stream)->play(); !played) {
    const auto text = fmt::format("ストリーム再生の開始に失敗: {}", played.error());
    log_->error("{}", text);
    // The stream that failed to play is released before the error reply, so neither it nor its
    // callback outlives the failed start.
    stream->reset();
    fail_start(start, core::AppError::AudioStream(text));
    return;
  }

  stream_ = std::move(*stream);
  // recording_ becomes true only after play succeeds, so the thread loop starts pumping only once
  // audio can flow.
  recording_ = true;
  log_->info("録音開始 ({}Hz, {}ch, {})", config->sample_rate_hz, config->channels, sample_format_name(format));
  answer_start(start, {});
}

void CaptureSession::configure_silence(CaptureCommand::Start& start) {
  if (!start.silence_auto_stop) {
    silence_tx_ = SilenceSender();
    silence_auto_stop_ = false;
    log_->info("無音自動停止: OFF");
    start.silence_tx = SilenceSender();  // the coordinator sees a closed channel, which it ignores
    return;
  }
  // detector_loaded_ is set only on success, so a failed load is tried again on the next Start
  // with auto-stop on. Until then detector_ stays null and no frame is judged.
  if (!detector_loaded_) {
    log_->info("Silero VADモデルを読み込んでいます: {}", vad_model_path_.string());
    auto detector = options_.load_detector(vad_model_path_);
    if (detector) {
      detector_ = std::move(*detector);
      detector_loaded_ = true;
      log_->info("Silero VADモデルの読み込みが完了しました");
    } else {
      log_->error("VADモデルの読み込みに失敗: {}", detector.error());
    }
  }
  // Clears the detector's smoothing state left over from the previous recording.
  if (detector_) detector_->reset();
  silence_tx_ = std::move(start.silence_tx);
  // Example: 3 s gives 3 * 33 = 99 frames of 30 ms, which is 2.97 s. The 64-bit product is capped
  // at UINT32_MAX before narrowing. A threshold of 0 fires on the first non-speech frame.
  silence_frame_threshold_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{start.silence_threshold_sec} * kSilenceFramesPerSecond, UINT32_MAX));
  silence_frame_count_ = 0;
  silence_auto_stop_ = true;
  silence_notified_ = false;
  log_->info("無音自動停止: ON (閾値: {}秒)", start.silence_threshold_sec);
}

void CaptureSession::close_stream() {
  if (!stream_) return;
  // Moving the stream out leaves stream_ null at once. A pause error is ignored because the stream
  // is destroyed right after.
  auto stream = std::move(stream_);
  (void)stream->pause();
  stream.reset();
}

void CaptureSession::stop_capture_session(CaptureCommand::Stop& stop) {
  if (!recording_) {
    (void)stop.reply.send(std::unexpected(std::string("録音中ではありません")));
    return;
  }
  // Closing the stream first means no new chunk can be sent, so the drain below reaches an end.
  close_stream();

  // The stream is gone, so the channel only holds what was already delivered.
  if (sample_rx_ && resampler_) {
    // These late chunks are only resampled: they get no level event and no voice activity. A chunk
    // that fails to convert is skipped.
    for (auto chunk = sample_rx_->try_recv(); chunk; chunk = sample_rx_->try_recv()) {
      if (auto converted = resampler_->resample_chunk(*chunk); converted) {
        samples_.insert(samples_.end(), converted->begin(), converted->end());
      }
    }
  }
  if (resampler_) {
    auto tail = resampler_->flush();
    samples_.insert(samples_.end(), tail.begin(), tail.end());
  }

  std::vector<float> recording = std::move(samples_);
  // A moved-from vector is valid but unspecified; clear makes sure samples_ starts empty for the
  // next recording.
  samples_.clear();
  // Example: 48000 samples divided by a 16000 Hz rate are logged as 3.0 seconds.
  log_->info("録音停止: {:.1f}秒 ({} サンプル, 16kHz)",
             static_cast<double>(recording.size()) / static_cast<double>(kRecordingSampleRateHz), recording.size());
  (void)stop.reply.send(std::move(recording));

  // These are reset after the reply; the detector and detector_loaded_ are kept for the next
  // recording.
  sample_rx_.reset();
  resampler_.reset();
  recording_ = false;
  silence_tx_ = SilenceSender();
}

void CaptureSession::shutdown() {
  // Shutdown sends no reply and discards any samples not yet delivered.
  if (recording_) {
    close_stream();
    recording_ = false;
  }
  sample_rx_.reset();
  resampler_.reset();
  silence_tx_ = SilenceSender();
  log_->debug("音声キャプチャ: シャットダウン");
}

void CaptureSession::pump_samples(std::chrono::milliseconds timeout) {
  if (!sample_rx_) return;
  auto chunk = sample_rx_->recv_for(timeout);
  if (chunk) {
    process_chunk(*chunk);
  } else if (chunk.error() == core::RecvError::Disconnected) {
    log_->warn("サンプルチャネル切断");
    recording_ = false;
  }
}

void CaptureSession::process_chunk(std::span<const float> chunk) {
  const auto now = options_.clock->steady_now();
  // Example: with an emit at t=0 and chunks at 20, 40 and 60 ms, the next emit comes at 60, since
  // 60 - 0 >= 50.
  if (now - last_level_emit_ >= kLevelEmitInterval) {
    // The level is taken from the device-rate chunk, before resampling.
    events_->emit("audio-level", rms_level(chunk));
    last_level_emit_ = now;
  }

  // Without a resampler, only the level is emitted.
  if (!resampler_) return;
  auto converted = resampler_->resample_chunk(chunk);
  if (!converted) {
    log_->error("リサンプリングエラー: {}", converted.error());
    return;
  }
  samples_.insert(samples_.end(), converted->begin(), converted->end());
  // detector_ stays null until a Start with auto-stop loads it. Once it is loaded, frames are
  // judged even when auto-stop is off, and only the counting below is gated.
  if (detector_) feed_voice_activity(*converted);
}

void CaptureSession::feed_voice_activity(std::span<const float> samples) {
  vad_buffer_.insert(vad_buffer_.end(), samples.begin(), samples.end());
  std::size_t offset = 0;
  // Only whole frames are judged; a remainder waits in vad_buffer_ for the next call.
  for (; vad_buffer_.size() - offset >= vad_frame_size_; offset += vad_frame_size_) {
    auto result = detector_->process_frame(std::span<const float>(vad_buffer_).subspan(offset, vad_frame_size_));
    if (!result) {
      log_->error("VAD推論エラー: {}", result.error());
      // A frame the detector fails on neither resets nor advances the silence count.
      continue;
    }
    // Counting needs an open silence sender, auto-stop on, and no notice sent yet in this
    // recording.
    if (!silence_tx_ || !silence_auto_stop_ || silence_notified_) continue;
    if (*result == vad::FrameActivity::Speech) {
      silence_frame_count_ = 0;
      continue;
    }
    ++silence_frame_count_;
    if (silence_frame_count_ >= silence_frame_threshold_) {
      log_->info("無音自動停止: {}フレーム ({}秒) の無音を検出", silence_frame_count_,
                 static_cast<double>(silence_frame_count_) * 0.03);
      (void)silence_tx_.send(SilenceMessage{});
      silence_notified_ = true;
    }
  }
  // One erase removes every judged frame and keeps the partial frame at the front.
  vad_buffer_.erase(vad_buffer_.begin(), vad_buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void run_capture_thread(CaptureCommandReceiver commands, CaptureSession& session) {
  auto log = core::logger("tamberly::audio::capture");
  log->info("音声キャプチャスレッドを起動しました");
  for (;;) {
    if (!session.recording()) {
      auto command = commands.recv_for(kIdleCommandWait);
      if (!command) {
        if (command.error() == core::RecvError::Timeout) continue;
        break;
      }
      if (session.handle_capture_command(std::move(*command)) == CaptureSession::Flow::Exit) break;
      continue;
    }
    // While recording, a command is noticed within about 5 ms plus the time needed to process one
    // chunk.
    session.pump_samples(kRecordingSampleWait);
    auto command = commands.try_recv();
    if (!command) {
      // As in the idle branch, a Timeout result continues the loop and any other receive error
      // ends the thread.
      if (command.error() == core::RecvError::Timeout) continue;
      break;
    }
    if (session.handle_capture_command(std::move(*command)) == CaptureSession::Flow::Exit) break;
  }
}

}  // namespace tamberly::audio
