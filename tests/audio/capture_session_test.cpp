// The capture session on a made-up device, driven on the test thread: what each device format
// turns into, how a start fails, the stop answers, the level events and the silence auto-stop.
#include "audio/capture_session.h"

#include "fake_audio_backend.h"
#include "log_capture.h"
#include "recording_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tamberly::audio {
namespace {

using namespace std::chrono_literals;
using tamberly::testing::LogCapture;
using testing::FakeAudioBackend;
using RecordingEventSink = ::tamberly::testing::RecordingEvents;

// Steady time moves only when advance is called, starting 1000 s after the clock's epoch; system
// time is always the epoch.
class ManualClock final : public core::IClock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override { return now_; }
  std::chrono::system_clock::time_point system_now() const override { return {}; }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
};

// Reports every frame as the activity it is told; counts frames and resets.
class ScriptedDetector final : public vad::VoiceActivityDetector {
 public:
  // Shared with the fixture, so a test can switch the reported activity in the middle of a
  // recording and read back how many frames were processed and how often reset was called.
  struct Script {
    vad::FrameActivity activity = vad::FrameActivity::NonSpeech;
    int frames = 0;
    int resets = 0;
  };
  explicit ScriptedDetector(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  vad::FrameResult process_frame(std::span<const float> frame) override {
    // Every frame the session passes must be exactly vad::kVadFrameSamples long; the silence tests
    // below size their buffers in multiples of 480 samples.
    EXPECT_EQ(frame.size(), vad::kVadFrameSamples);
    ++script_->frames;
    return script_->activity;
  }
  void reset() override { ++script_->resets; }

 private:
  std::shared_ptr<Script> script_;
};

InputConfig config(std::uint32_t rate, std::uint16_t channels, SampleFormat format) {
  return InputConfig{rate, channels, format};
}

class CaptureSessionTest : public ::testing::Test {
 protected:
  // Builds the session from the fixture's backend, clock and script as they are at this moment, so
  // it must be called again whenever a test replaces backend. The loader counts each call and
  // returns detector_error when one is set.
  void make_session() {
    CaptureOptions options;
    options.backend = backend;
    options.clock = clock;
    options.load_detector =
        [this](
            const std::filesystem::path&) -> std::expected<std::unique_ptr<vad::VoiceActivityDetector>, std::string> {
      ++detector_loads;
      if (detector_error) return std::unexpected(*detector_error);
      return std::make_unique<ScriptedDetector>(script);
    };
    session = std::make_unique<CaptureSession>(events, "model.onnx", std::move(options));
  }

  // Sends Start and returns its answer.
  StartReply start(bool auto_stop = true, std::uint32_t threshold_sec = 3,
                   std::optional<std::string> device_name = std::nullopt) {
    // Each start makes a fresh silence channel and overwrites silence_rx, so a test that still
    // needs the previous receiver must move it out first.
    auto [silence_tx, rx] = make_silence_channel();
    silence_rx = std::move(rx);
    auto [reply_tx, reply_rx] = core::make_channel<StartReply>();
    session->handle_capture_command(
        CaptureCommand{CaptureCommand::Start{silence_tx, threshold_sec, auto_stop, std::move(device_name), reply_tx}});
    // Start must be answered before handle_capture_command returns; if it is not, the failure is
    // recorded and an Api error is returned so the test can go on.
    auto reply = reply_rx.try_recv();
    EXPECT_TRUE(reply.has_value()) << "Start was not answered";
    return reply ? *reply : StartReply(std::unexpected(core::AppError::Api("no answer")));
  }

  StopReply stop() {
    auto [reply_tx, reply_rx] = core::make_channel<StopReply>();
    session->handle_capture_command(CaptureCommand{CaptureCommand::Stop{reply_tx}});
    auto reply = reply_rx.try_recv();
    EXPECT_TRUE(reply.has_value()) << "Stop was not answered";
    return reply ? *reply : StopReply(std::unexpected(std::string("no answer")));
  }

  // Pushes one device buffer and lets the session process it.
  template <typename T>
  void deliver(const std::vector<T>& buffer) {
    // The fake runs the data callback on this thread, and pump_samples with a zero wait then
    // processes whatever the callback queued.
    ASSERT_TRUE(backend->push(buffer));
    session->pump_samples(0ms);
  }

  std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::shared_ptr<ScriptedDetector::Script> script = std::make_shared<ScriptedDetector::Script>();
  std::optional<std::string> detector_error;
  int detector_loads = 0;
  std::unique_ptr<CaptureSession> session;
  // Receiving end of the silence channel made by the latest start.
  SilenceReceiver silence_rx;
  // Collects log lines for the whole test so that messages can be matched by text and level.
  LogCapture logs;
};

TEST_F(CaptureSessionTest, DeviceAt16kHzMonoF32IsRecordedExactly) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(false).has_value());
  EXPECT_TRUE(logs.contains("録音開始 (16000Hz, 1ch, F32)"));
  std::vector<float> sent;
  for (int buffer = 0; buffer < 5; ++buffer) {
    std::vector<float> samples(333);
    // A sine that runs on across buffers, indexed by the total number of samples sent, so any
    // dropped, repeated or reordered sample shows up in the final comparison.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01f * (sent.size() + i));
    deliver(samples);
    sent.insert(sent.end(), samples.begin(), samples.end());
  }
  auto recording = stop();
  ASSERT_TRUE(recording.has_value());
  EXPECT_EQ(*recording, sent);
  // 5 × 333 = 1665 samples at 16 kHz last 0.104 s, which is logged as 0.1 s.
  EXPECT_TRUE(logs.contains("録音停止: 0.1秒 (1665 サンプル, 16kHz)"));
}

TEST_F(CaptureSessionTest, StereoDeviceAt48kHzIsAveragedAndConvertedTo16kHz) {
  backend->add_device("mic", "Mic", config(48000, 2, SampleFormat::I16), true);
  make_session();
  ASSERT_TRUE(start(false).has_value());
  // One second of a 440 Hz tone, left and right in opposite phase except for a DC offset, so only
  // the offset survives the mean of the two channels.
  std::size_t frames_sent = 0;
  for (int buffer = 0; buffer < 50; ++buffer) {
    std::vector<std::int16_t> interleaved;
    // 50 buffers of 960 frames are 48000 frames, one second at 48 kHz.
    for (int frame = 0; frame < 960; ++frame, ++frames_sent) {
      const double tone = 8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * frames_sent / 48000.0);
      // The largest magnitude is 4096 + 8000 = 12096, which is inside the int16 range, so neither
      // cast wraps.
      interleaved.push_back(static_cast<std::int16_t>(4096 + tone));
      interleaved.push_back(static_cast<std::int16_t>(4096 - tone));
    }
    deliver(interleaved);
  }
  auto recording = stop();
  ASSERT_TRUE(recording.has_value());
  // One second at 16 kHz is 16000 samples; the tolerance of 400 allows for the padded final block.
  EXPECT_NEAR(static_cast<double>(recording->size()), 16000.0, 400.0);
  // Away from the filter's edges the signal is the offset 4096 / 32768 = 0.125.
  for (std::size_t i = 2000; i < 14000; i += 97) EXPECT_NEAR((*recording)[i], 0.125f, 0.01f) << i;
}

TEST_F(CaptureSessionTest, ShortRecordingAt44100HzIsPaddedToOneBlock) {
  backend->add_device("mic", "Mic", config(44100, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(false).has_value());
  // 300 frames are less than one 1024-frame block, so nothing is converted until stop flushes.
  deliver(std::vector<float>(300, 0.5f));
  auto recording = stop();
  ASSERT_TRUE(recording.has_value());
  // 1024 frames at 44.1 kHz are about 371 samples at 16 kHz, zeros included.
  EXPECT_NEAR(static_cast<double>(recording->size()), 1024.0 * 16000.0 / 44100.0, 8.0);
}

TEST_F(CaptureSessionTest, UnsupportedFormatsFailTheStart) {
  for (auto format : {SampleFormat::F64, SampleFormat::I8, SampleFormat::I64, SampleFormat::U32, SampleFormat::U64}) {
    SCOPED_TRACE(std::string(sample_format_name(format)));
    // Each format gets a fresh backend and session, so the previous failed start leaves nothing
    // behind; make_session has to come after the backend is replaced.
    backend = std::make_shared<FakeAudioBackend>();
    backend->add_device("mic", "Mic", config(48000, 1, format), true);
    make_session();
    auto reply = start(false);
    ASSERT_FALSE(reply.has_value());
    const auto expected = "未対応のサンプルフォーマット: " + std::string(sample_format_name(format));
    EXPECT_EQ(reply.error(), core::AppError::AudioStream(expected));
    // Each failed start logs its error exactly once.
    EXPECT_EQ(logs.count(spdlog::level::err, expected), 1u);
    EXPECT_FALSE(session->recording());
    EXPECT_FALSE(backend->stream_open());
    // A failed start leaves the session idle, so the following stop gets the not-recording answer.
    EXPECT_EQ(stop().error(), "録音中ではありません");
  }
}

TEST_F(CaptureSessionTest, NoMicrophoneFailsTheStartWithMicNotFound) {
  make_session();
  // No device was added, so the backend reports no default and the start fails with MicNotFound.
  auto reply = start();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), core::AppError::MicNotFound());
  EXPECT_EQ(logs.count(spdlog::level::err, "マイクが検出されません"), 1u);
  // The silence channel of a failed start is closed: no stop can come from it.
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Disconnected);
}

TEST_F(CaptureSessionTest, StreamFailuresFailTheStartAsAudioStreamErrors) {
  backend->add_device("mic", "Mic", config(48000, 1, SampleFormat::F32), true);
  // The device exists but building its stream fails; the backend's text ends up inside the
  // stream-construction error, and the error's user-facing message carries its own prefix.
  backend->fail_build("device busy");
  make_session();
  auto reply = start();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), core::AppError::AudioStream("ストリーム構築に失敗: device busy"));
  EXPECT_TRUE(reply.error().message().starts_with("音声ストリームの開始に失敗"));
  EXPECT_FALSE(session->recording());
}

TEST_F(CaptureSessionTest, ChosenMicrophoneIsUsedWhenPresentElseTheDefault) {
  backend->add_device("builtin", "Built-in", config(16000, 1, SampleFormat::F32), true);
  backend->add_device("usb", "USB Mic", config(16000, 1, SampleFormat::F32));
  make_session();

  // Devices are chosen by name, not by id: a known name opens that device, an unknown name logs
  // one warning and falls back to the default, and an empty name opens the default.
  ASSERT_TRUE(start(false, 3, "USB Mic").has_value());
  EXPECT_EQ(backend->opened_device_id(), "usb");
  ASSERT_TRUE(stop().has_value());

  ASSERT_TRUE(start(false, 3, "Unplugged Mic").has_value());
  EXPECT_EQ(backend->opened_device_id(), "builtin");
  EXPECT_EQ(logs.count(spdlog::level::warn, "Unplugged Mic"), 1u);
  ASSERT_TRUE(stop().has_value());

  ASSERT_TRUE(start(false, 3, "").has_value());
  EXPECT_EQ(backend->opened_device_id(), "builtin");
}

TEST_F(CaptureSessionTest, SecondStartIsRefusedAndTheFirstRecordingGoesOn) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(true).has_value());
  // Keeps the first recording's silence receiver, because the start below overwrites silence_rx.
  SilenceReceiver first_silence = std::move(silence_rx);

  auto second = start(true);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), core::AppError::AlreadyRecording());
  EXPECT_TRUE(logs.contains("既に録音中です"));
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Disconnected);  // its sender was dropped
  EXPECT_EQ(first_silence.try_recv().error(), core::RecvError::Timeout);    // still armed
  EXPECT_TRUE(session->recording());
  deliver(std::vector<float>(160, 0.1f));
  // Only the first recording's samples come back: 160 samples at 16 kHz pass through unconverted.
  EXPECT_EQ(stop()->size(), 160u);
}

TEST_F(CaptureSessionTest, StopWhileIdleAndStopTwiceAnswerNotRecording) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  EXPECT_EQ(stop().error(), "録音中ではありません");
  ASSERT_TRUE(start(false).has_value());
  EXPECT_TRUE(stop().has_value());
  // The previous stop returned the recording and left the session idle.
  EXPECT_EQ(stop().error(), "録音中ではありません");
}

TEST_F(CaptureSessionTest, ClosedSampleChannelEndsTheRecordingUnanswered) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(false).has_value());
  // Dropping the callbacks drops the sample channel's sending end while the stream object still
  // exists, so the next pump finds the channel closed and ends the recording with no reply to
  // anyone.
  backend->drop_callbacks();
  session->pump_samples(0ms);
  EXPECT_TRUE(logs.contains("サンプルチャネル切断"));
  EXPECT_FALSE(session->recording());
  EXPECT_EQ(stop().error(), "録音中ではありません");
}

TEST_F(CaptureSessionTest, StreamErrorsAreLoggedAndTheRecordingGoesOn) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(false).has_value());
  // The error callback only logs; samples delivered afterwards are still kept in the recording.
  backend->report_stream_error("device unplugged");
  EXPECT_EQ(logs.count(spdlog::level::err, "音声ストリームエラー: device unplugged"), 1u);
  deliver(std::vector<float>(100, 0.1f));
  EXPECT_EQ(stop()->size(), 100u);
}

TEST_F(CaptureSessionTest, LevelEventsAreRmsAtMostEvery50ms) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  // The clock moves and a pump runs before any start, checking that an idle session meters
  // nothing.
  clock->advance(1000ms);
  session->pump_samples(0ms);  // idle: no stream, nothing metered
  EXPECT_TRUE(events->events("audio-level").empty());

  ASSERT_TRUE(start(false).has_value());
  // Each 160-sample chunk is 10 ms at 16 kHz and alternates between +0.5 and -0.5, so its RMS is
  // 0.5; 300 ms with a level at most every 50 ms give six levels.
  for (int i = 0; i < 30; ++i) {  // a chunk every 10 ms for 300 ms
    std::vector<float> chunk(160, (i % 2 == 0) ? 0.5f : -0.5f);
    deliver(chunk);
    clock->advance(10ms);
  }
  auto levels = events->events("audio-level");
  EXPECT_EQ(levels.size(), 6u);
  // Each level's payload is a single number, the RMS.
  for (const auto& level : levels) EXPECT_NEAR(level.payload.get<double>(), 0.5, 1e-6);
  stop();
  EXPECT_EQ(events->events("audio-level").size(), 6u);  // none at the stop
}

TEST_F(CaptureSessionTest, SilenceMessageAfterThresholdTimes33NonSpeechFrames) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(true, 3).has_value());
  EXPECT_TRUE(logs.contains("無音自動停止: ON (閾値: 3秒)"));
  // 98 frames of silence in uneven chunks: no message yet.
  std::size_t sent = 0;
  while (sent < 98 * 480) {
    const std::size_t n = std::min<std::size_t>(317, 98 * 480 - sent);
    deliver(std::vector<float>(n, 0.0f));
    sent += n;
  }
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Timeout);
  // The 99th frame reaches the count and sends the silence message.
  deliver(std::vector<float>(480, 0.0f));  // the 99th
  EXPECT_TRUE(silence_rx.try_recv().has_value());
  // The logged seconds are 99 × 0.03 computed in double and printed at full precision.
  EXPECT_TRUE(logs.contains("無音自動停止: 99フレーム (2.9699999999999998秒) の無音を検出"));
  // Only once per recording, however long the silence goes on.
  deliver(std::vector<float>(480 * 200, 0.0f));
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Timeout);
  EXPECT_EQ(logs.count("無音自動停止: 99"), 1u);
}

TEST_F(CaptureSessionTest, SpeechResetsTheSilenceCount) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  // Threshold 1 s means 33 frames: 30 silent frames and then one speech frame reset the count, 32
  // silent frames stay below 33, and the 33rd sends the message.
  ASSERT_TRUE(start(true, 1).has_value());
  deliver(std::vector<float>(480 * 30, 0.0f));
  script->activity = vad::FrameActivity::Speech;
  deliver(std::vector<float>(480, 0.0f));
  script->activity = vad::FrameActivity::NonSpeech;
  deliver(std::vector<float>(480 * 32, 0.0f));
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Timeout);
  deliver(std::vector<float>(480, 0.0f));
  EXPECT_TRUE(silence_rx.try_recv().has_value());
}

TEST_F(CaptureSessionTest, ThresholdZeroStopsAtTheFirstSilentFrame) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(true, 0).has_value());
  // Threshold 0 still needs one whole 480-sample frame: 479 samples send nothing, and the 480th
  // completes the frame.
  deliver(std::vector<float>(479, 0.0f));
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Timeout);
  deliver(std::vector<float>(1, 0.0f));
  EXPECT_TRUE(silence_rx.try_recv().has_value());
}

TEST_F(CaptureSessionTest, AutoStopOffLoadsNoDetectorButKeepsOneAlreadyLoaded) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(false).has_value());
  EXPECT_TRUE(logs.contains("無音自動停止: OFF"));
  EXPECT_EQ(detector_loads, 0);
  // With auto-stop off the session keeps no silence sender, so the receiver reports Disconnected
  // straight away.
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Disconnected);
  ASSERT_TRUE(stop().has_value());

  ASSERT_TRUE(start(true).has_value());  // loads and resets once
  EXPECT_EQ(detector_loads, 1);
  EXPECT_EQ(script->resets, 1);
  ASSERT_TRUE(stop().has_value());

  ASSERT_TRUE(start(false).has_value());  // the detector runs on, unreset, and sends nothing
  deliver(std::vector<float>(480 * 200, 0.0f));
  EXPECT_EQ(script->resets, 1);
  // The kept detector still sees every frame, at least 200 here.
  EXPECT_GE(script->frames, 200);
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Disconnected);
  ASSERT_TRUE(stop().has_value());

  ASSERT_TRUE(start(true).has_value());
  EXPECT_EQ(detector_loads, 1);  // loaded once per run
  EXPECT_EQ(script->resets, 2);
}

TEST_F(CaptureSessionTest, DetectorThatFailsToLoadIsRetriedAndTheRecordingGoesOn) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  // Every load returns this error; the session logs it under its own prefix, records without
  // auto-stop, and tries loading again at the next start.
  detector_error = "Silero VADモデルの読み込みに失敗: no such file";
  make_session();
  ASSERT_TRUE(start(true).has_value());
  EXPECT_EQ(logs.count(spdlog::level::err, "VADモデルの読み込みに失敗: Silero VADモデルの読み込みに失敗: no such file"),
            1u);
  deliver(std::vector<float>(480 * 200, 0.0f));
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Timeout);  // no auto-stop
  // All 480 × 200 = 96000 samples are kept despite the long silence.
  EXPECT_EQ(stop()->size(), 480u * 200);
  ASSERT_TRUE(start(true).has_value());
  EXPECT_EQ(detector_loads, 2);
}

TEST_F(CaptureSessionTest, ShutdownDropsTheRecordingUnanswered) {
  backend->add_device("mic", "Mic", config(16000, 1, SampleFormat::F32), true);
  make_session();
  ASSERT_TRUE(start(true).has_value());
  // Shutdown returns Flow::Exit, closes the stream and drops the silence sender without answering
  // anyone or keeping the recording.
  EXPECT_EQ(session->handle_capture_command(CaptureCommand{CaptureCommand::Shutdown{}}), CaptureSession::Flow::Exit);
  EXPECT_FALSE(session->recording());
  EXPECT_FALSE(backend->stream_open());
  EXPECT_EQ(silence_rx.try_recv().error(), core::RecvError::Disconnected);
  EXPECT_TRUE(logs.contains("音声キャプチャ: シャットダウン"));
}

TEST(CaptureSampleChannel, DiscardsChunksBeyondItsCapacityWithoutBlocking) {
  auto [tx, rx] = make_sample_channel();
  // The channel fills up to kSampleChannelCapacity, and each send succeeds at once.
  for (std::size_t i = 0; i < kSampleChannelCapacity; ++i) EXPECT_TRUE(tx.try_send(SampleChunk{float(i)}));
  EXPECT_FALSE(tx.try_send(SampleChunk{-1.0f}));
  // The oldest chunk is still first, so a full channel refuses the new chunk rather than pushing
  // out old ones; this receive frees one slot.
  EXPECT_EQ(rx.try_recv()->front(), 0.0f);
  EXPECT_TRUE(tx.try_send(SampleChunk{1000.0f}));
  auto [tx2, rx2] = make_sample_channel();
  { auto dropped = std::move(rx2); }
  EXPECT_FALSE(tx2.try_send(SampleChunk{1.0f}));
}

}  // namespace
}  // namespace tamberly::audio
