// Smoke tests of the audio dependencies: ONNX Runtime runs the shipped Silero VAD v4 model, and
// libpulse records what the test desktop plays into its virtual microphone.
#include "audio/pulse_backend.h"
#include "speech/onnx/runtime_library.h"

#include "test_env.h"

#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tamberly {
namespace {

using namespace std::chrono_literals;

// No usage reports to Microsoft from ONNX Runtime (see speech/onnx/session.cpp); set before main.
[[maybe_unused]] const bool kTelemetryDisabled = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;

// Speech probabilities of consecutive 512-sample windows of 16 kHz audio.
std::vector<float> vad_probabilities(const std::vector<float>& audio) {
  // The runtime library must be loaded before any Ort object is created. If loading fails, the
  // test is marked failed and no scores are returned.
  if (auto loaded = speech::onnx::load_runtime(); !loaded) {
    ADD_FAILURE() << loaded.error();
    return {};
  }
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "smoke");
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  const auto model = testing::source_dir() / "resources/models/silero_vad_v4.onnx";
  Ort::Session session(env, model.c_str(), options);
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

  // h and c hold the model's recurrent state, 2×1×64 = 128 floats each. They start at zero and are
  // carried from one window to the next.
  std::array<float, 128> h{};
  std::array<float, 128> c{};
  // The sample rate is passed as a scalar tensor, which has no shape pointer and zero dimensions.
  std::int64_t rate = 16000;
  const std::array<std::int64_t, 3> state_shape{2, 1, 64};
  const std::array<const char*, 4> inputs{"input", "sr", "h", "c"};
  const std::array<const char*, 3> outputs{"output", "hn", "cn"};
  std::vector<float> probabilities;
  // Only full 512-sample windows are scored; a shorter tail is skipped. For example, 16000 samples
  // give 31 windows (15872 samples), and the last 128 samples are ignored.
  for (std::size_t offset = 0; offset + 512 <= audio.size(); offset += 512) {
    std::vector<float> window(audio.begin() + offset, audio.begin() + offset + 512);
    const std::array<std::int64_t, 2> window_shape{1, 512};
    // These tensors use the buffers of window, rate, h and c, so those buffers must stay alive
    // until Run returns.
    std::array<Ort::Value, 4> values{
        Ort::Value::CreateTensor<float>(memory, window.data(), window.size(), window_shape.data(), 2),
        Ort::Value::CreateTensor<std::int64_t>(memory, &rate, 1, nullptr, 0),
        Ort::Value::CreateTensor<float>(memory, h.data(), h.size(), state_shape.data(), 3),
        Ort::Value::CreateTensor<float>(memory, c.data(), c.size(), state_shape.data(), 3),
    };
    // The input and output names are listed in the same order as the values array.
    auto results = session.Run(Ort::RunOptions{nullptr}, inputs.data(), values.data(), 4, outputs.data(), 3);
    probabilities.push_back(results[0].GetTensorData<float>()[0]);
    // hn and cn are copied back into h and c so the next window continues from this state.
    std::copy_n(results[1].GetTensorData<float>(), 128, h.begin());
    std::copy_n(results[2].GetTensorData<float>(), 128, c.begin());
  }
  return probabilities;
}

TEST(DependencySmoke, OnnxRuntimeScoresSpeechAndSilenceWithTheVadModel) {
  testing::TempDir dir;
  testing::make_speech_wav("Hello, this is a short test of speech detection.", dir / "speech.wav");
  const auto speech = testing::read_wav_mono(dir / "speech.wav");
  // More than 8000 samples is over half a second at 16 kHz, which ensures several windows are
  // scored.
  ASSERT_GT(speech.size(), 8000u);

  const auto speech_scores = vad_probabilities(speech);
  EXPECT_GT(*std::ranges::max_element(speech_scores), 0.5f);
  const auto silence_scores = vad_probabilities(std::vector<float>(16000, 0.0f));
  // One second of zero samples must stay below 0.1 in every window.
  EXPECT_LT(*std::ranges::max_element(silence_scores), 0.1f);
}

TEST(DependencySmoke, VirtualMicrophoneHearsWhatIsPlayedIntoIt) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  testing::TempDir dir;
  const auto wav = dir / "tone.wav";
  // sox writes one second of a 440 Hz sine at half amplitude, as 48 kHz mono 16-bit audio.
  ASSERT_EQ(testing::run_command({"sox", "-q", "-n", "-r", "48000", "-c", "1", "-b", "16", wav.string(), "synth", "1",
                                  "sine", "440", "vol", "0.5"}),
            0);

  auto backend = audio::make_pulse_backend();
  auto microphone = backend->default_input_device();
  ASSERT_TRUE(microphone && microphone->has_value()) << "no default input device";
  // Capture runs at 48 kHz mono in float format, so the callback below can read the bytes as
  // floats.
  const audio::InputConfig config{48000, 1, audio::SampleFormat::F32};
  std::mutex mutex;
  float loudest = 0.0f;
  std::size_t samples = 0;
  auto stream = backend->build_input_stream(
      **microphone, config,
      [&](const void* data, std::size_t bytes) {
        // The callback runs on the backend's thread. The mutex guards loudest and samples, which
        // are read once capture ends.
        std::lock_guard lock(mutex);
        const auto* floats = static_cast<const float*>(data);
        for (std::size_t i = 0; i < bytes / sizeof(float); ++i) loudest = std::max(loudest, std::abs(floats[i]));
        samples += bytes / sizeof(float);
      },
      [](const std::string& error) { ADD_FAILURE() << error; });
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->play().has_value());
  // The tone is played to the micfeed device, which feeds the virtual microphone being recorded.
  EXPECT_EQ(testing::run_command({"paplay", "--device=micfeed", wav.string()}), 0);
  // Resetting the stream stops capture before the totals are checked.
  stream->reset();
  std::lock_guard lock(mutex);
  // More than 40000 samples means most of the 48000-sample second arrived. A peak above 0.3,
  // against the 0.5 volume, allows for some level loss.
  EXPECT_GT(samples, 40000u);
  EXPECT_GT(loudest, 0.3f);
}

}  // namespace
}  // namespace tamberly
