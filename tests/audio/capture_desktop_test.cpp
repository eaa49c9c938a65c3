// The capture on the test desktop's PulseAudio server: the virtual microphone "vmic" hears what
// `paplay --device=micfeed` plays.
#include "audio/audio_capture.h"
#include "audio/input_devices.h"

#include "log_capture.h"
#include "recording_events.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>
#include <thread>

namespace tamberly::audio {
namespace {

using namespace std::chrono_literals;
using tamberly::testing::LogCapture;
using tamberly::testing::TempDir;
using RecordingEventSink = ::tamberly::testing::RecordingEvents;

std::filesystem::path vad_model() {
  return tamberly::testing::source_dir() / "resources/models/silero_vad_v4.onnx";
}

// Plays a WAV into the virtual microphone on a thread of its own.
class Feed {
 public:
  explicit Feed(const std::filesystem::path& wav)
      : thread_([wav] {
          EXPECT_EQ(tamberly::testing::run_command({"paplay", "--device=micfeed", wav.string()}), 0);
        }) {}
  ~Feed() { thread_.join(); }

 private:
  std::thread thread_;
};

struct Recorder {
  explicit Recorder(std::filesystem::path model = vad_model()) {
    auto created = AudioCapture::create(events, std::move(model));
    EXPECT_TRUE(created.has_value());
    capture.emplace(std::move(*created));
  }

  StartReply start(bool auto_stop, std::uint32_t threshold_sec = 3) {
    auto [silence_tx, rx] = make_silence_channel();
    silence_rx = std::move(rx);
    auto [reply_tx, reply_rx] = core::make_channel<StartReply>();
    EXPECT_TRUE(
        capture
            ->send(CaptureCommand{CaptureCommand::Start{silence_tx, threshold_sec, auto_stop, std::nullopt, reply_tx}})
            .has_value());
    auto reply = reply_rx.recv_for(kStartReplyTimeout);
    EXPECT_TRUE(reply.has_value());
    return reply ? *reply : StartReply(std::unexpected(core::AppError::Api("no answer")));
  }

  StopReply stop() {
    auto [reply_tx, reply_rx] = core::make_channel<StopReply>();
    EXPECT_TRUE(capture->send(CaptureCommand{CaptureCommand::Stop{reply_tx}}).has_value());
    auto reply = reply_rx.recv_for(kStopReplyTimeout);
    EXPECT_TRUE(reply.has_value());
    return reply ? *reply : StopReply(std::unexpected(std::string("no answer")));
  }

  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  std::optional<AudioCapture> capture;
  SilenceReceiver silence_rx;
};

// The samples from the first to the last one that is not silence.
std::span<const float> audible_span(std::span<const float> samples) {
  const auto audible = [](float sample) { return std::abs(sample) > 0.01f; };
  const auto first = std::find_if(samples.begin(), samples.end(), audible);
  if (first == samples.end()) return {};
  const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
  return {first, last};
}

double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

bool thread_named(std::string_view name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST(CaptureDesktop, VirtualMicrophoneIsTheDefaultInputDevice) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  auto devices = list_input_devices();
  ASSERT_TRUE(devices.has_value()) << devices.error().message();
  // The monitors of the two null sinks are outputs, not microphones.
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].name, "Remapped Monitor of Null Output");
  EXPECT_TRUE((*devices)[0].is_default);
  EXPECT_EQ(nlohmann::json((*devices)[0]).dump(), R"({"is_default":true,"name":"Remapped Monitor of Null Output"})");
}

TEST(CaptureDesktop, TwoSecondsOf48kHzStereoBecomeAbout32000Samples) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TempDir dir;
  const auto wav = dir / "tone.wav";
  ASSERT_EQ(tamberly::testing::run_command({"sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(),
                                            "synth", "2", "sine", "440", "vol", "0.5"}),
            0);
  LogCapture logs;
  Recorder recorder;
  ASSERT_TRUE(recorder.start(false).has_value());
  EXPECT_TRUE(thread_named("audio-capture"));
  { Feed feed(wav); }
  auto recording = recorder.stop();
  ASSERT_TRUE(recording.has_value()) << recording.error();
  // The tone spans about 32000 samples at 16 kHz. The virtual microphone may add silence around it
  // (more of it when the machine is busy), so the tone is measured from its first to its last sample.
  const std::span<const float> tone = audible_span(*recording);
  EXPECT_GT(tone.size(), 31000u);
  EXPECT_LT(tone.size(), 34000u);
  EXPECT_GT(rms(tone), 0.2);
  EXPECT_TRUE(logs.contains("録音開始 (44100Hz, 2ch, I16)"));

  // Level events: non-zero while the tone plays, never two within 50 ms.
  auto levels = recorder.events->events("audio-level");
  ASSERT_GT(levels.size(), 20u);
  double loudest = 0.0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    loudest = std::max(loudest, levels[i].payload.get<double>());
    if (i > 0) {
      EXPECT_GE(levels[i].at - levels[i - 1].at, 49ms);
    }
  }
  EXPECT_GT(loudest, 0.2);
}

TEST(CaptureDesktop, SilenceAfterSpeechSendsOneMessageAboutThreeSecondsIn) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TempDir dir;
  const auto speech = dir / "speech.wav";
  tamberly::testing::make_speech_wav("Please write this sentence down for me, thank you very much.", speech, 48000, 2);
  const auto wav = dir / "speech-then-silence.wav";
  ASSERT_EQ(tamberly::testing::run_command({"sox", "-q", speech.string(), wav.string(), "pad", "0", "4"}), 0);

  LogCapture logs;
  Recorder recorder;
  ASSERT_TRUE(recorder.start(true, 3).has_value());
  StopReply recording;
  {
    Feed feed(wav);
    // Stop as soon as the message comes: every moment the test takes to react adds recorded
    // silence. The server's buffering delays the audio by up to two seconds, so positions are
    // measured in the recording.
    (void)recorder.silence_rx.recv_for(20s);
    recording = recorder.stop();
  }
  ASSERT_TRUE(recording.has_value());
  ASSERT_EQ(logs.count("無音自動停止: 99フレーム (2.9699999999999998秒) の無音を検出"), 1u) << "no silence message";
  std::size_t last_voiced = 0;
  for (std::size_t i = 0; i < recording->size(); ++i) {
    if (std::abs((*recording)[i]) > 0.02f) last_voiced = i;
  }
  ASSERT_GT(last_voiced, 16000u) << "no speech in the recording";
  const double into_silence = static_cast<double>(recording->size() - last_voiced) / 16000.0;
  // 99 frames (2.97 s) of silence counted after the 15-frame hangover (0.45 s), give or take the
  // test's reaction and the speech's own quiet ending.
  EXPECT_GT(into_silence, 2.9);
  EXPECT_LT(into_silence, 3.9);
}

TEST(CaptureDesktop, MissingVadModelIsLoggedAndTheRecordingGoesOn) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TempDir dir;
  const auto wav = dir / "silence.wav";
  ASSERT_EQ(tamberly::testing::run_command(
                {"sox", "-q", "-n", "-r", "48000", "-c", "1", "-b", "16", wav.string(), "trim", "0", "2"}),
            0);
  LogCapture logs;
  Recorder recorder(dir / "missing.onnx");
  ASSERT_TRUE(recorder.start(true, 1).has_value());
  EXPECT_EQ(logs.count(spdlog::level::err, "VADモデルの読み込みに失敗: Silero VADモデルの読み込みに失敗: "), 1u);
  { Feed feed(wav); }  // two seconds of silence: more than the threshold
  EXPECT_EQ(recorder.silence_rx.try_recv().error(), core::RecvError::Timeout);
  auto recording = recorder.stop();
  ASSERT_TRUE(recording.has_value());
  EXPECT_GT(recording->size(), 31000u);
}

TEST(CaptureDesktop, DroppingTheHandleEndsTheThreadDuringARecording) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  LogCapture logs;
  {
    Recorder recorder;
    ASSERT_TRUE(recorder.start(false).has_value());
  }
  EXPECT_TRUE(logs.contains("音声キャプチャスレッドを終了しました"));
  EXPECT_FALSE(thread_named("audio-capture"));
}

}  // namespace
}  // namespace tamberly::audio
