/*
 * Runs the Silero model through ONNX Runtime one frame at a time. create checks the path, loads
 * the runtime library and opens a single-threaded CPU session, turning each failure into a text
 * with the load prefix. process_frame checks the frame size, feeds the frame, the sample rate and
 * the recurrent h and c state, copies the returned state back into h_ and c_ for the next call,
 * records the probability and hands it to the hysteresis. reset zeroes that state and the
 * hysteresis, so the next frame is treated like the first.
 */
#include "vad/silero_vad.h"

#include "core/utf8.h"

#include "speech/onnx/runtime_library.h"
#include "speech/onnx/session.h"

#include <fmt/format.h>

#include <algorithm>

namespace tamberly::vad {
namespace {

// ORT_ENABLE_LAYOUT: basic and extended optimisations plus layout transformations, but not the
// full set (our headers predate the name; the runtime we ship knows the level).
constexpr auto kGraphOptimizationLayout = static_cast<GraphOptimizationLevel>(3);

}  // namespace

// Holds the opened network and the CPU memory info that wraps every input tensor; the header only
// forward-declares it, so ONNX types stay out of the header.
struct SileroVad::Session {
  explicit Session(speech::onnx::Session opened) : network(std::move(opened)) {}
  speech::onnx::Session network;
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
};

std::expected<std::unique_ptr<SileroVad>, std::string> SileroVad::create(const std::filesystem::path& model_path) {
  // The UTF-8 check runs before the runtime is loaded, so a bad path always fails with its own
  // text rather than the load prefix.
  if (!core::is_valid_utf8(model_path.native())) {
    return std::unexpected(std::string("VADモデルパスがUTF-8に変換できません"));
  }
  if (auto loaded = speech::onnx::load_runtime(); !loaded) {
    return std::unexpected(fmt::format("Silero VADモデルの読み込みに失敗: {}", loaded.error()));
  }
  // Ort calls report failure by throwing Ort::Exception; the catch gives those the same prefixed
  // text as a failed open.
  try {
    // One frame every 30 ms on the capture thread: one thread each is plenty, and the detector
    // must not compete with the speech engines for cores.
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(kGraphOptimizationLayout);
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    auto opened = speech::onnx::open_session(model_path, options);
    if (!opened) return std::unexpected(fmt::format("Silero VADモデルの読み込みに失敗: {}", opened.error().message));
    // The constructor is private, so std::make_unique cannot reach it and the pointer is built
    // with new.
    return std::unique_ptr<SileroVad>(new SileroVad(std::make_unique<Session>(std::move(*opened))));
  } catch (const Ort::Exception& error) {
    return std::unexpected(fmt::format("Silero VADモデルの読み込みに失敗: {}", error.what()));
  }
}

SileroVad::SileroVad(std::unique_ptr<Session> session) : session_(std::move(session)) {}

SileroVad::~SileroVad() = default;

FrameResult SileroVad::process_frame(std::span<const float> frame) {
  // A frame of any other size is refused before a tensor is built; for example, 512 samples gives
  // "expected 480, got 512".
  if (frame.size() != kVadFrameSamples) {
    return std::unexpected(
        fmt::format("フレームサイズが不正です: expected {}, got {}", kVadFrameSamples, frame.size()));
  }
  try {
    const std::array<std::int64_t, 2> input_shape{1, static_cast<std::int64_t>(frame.size())};
    // h and c each hold 2 × 1 × 64 = 128 floats, which is kStateValues, so this one shape wraps
    // both arrays.
    const std::array<std::int64_t, 3> state_shape{2, 1, 64};
    auto& memory = session_->memory;
    // The runtime only reads the inputs; the casts drop const for its C interface.
    std::array<Ort::Value, 4> inputs{
        Ort::Value::CreateTensor<float>(memory, const_cast<float*>(frame.data()), frame.size(), input_shape.data(),
                                        input_shape.size()),
        Ort::Value::CreateTensor<std::int64_t>(memory, &sample_rate_hz_, 1, nullptr, 0),
        Ort::Value::CreateTensor<float>(memory, h_.data(), h_.size(), state_shape.data(), state_shape.size()),
        Ort::Value::CreateTensor<float>(memory, c_.data(), c_.size(), state_shape.data(), state_shape.size()),
    };
    // The names pair up by position with the inputs array and with the outputs read below:
    // outputs[0] is the probability, outputs[1] and outputs[2] the new state.
    static constexpr std::array<const char*, 4> kInputNames{"input", "sr", "h", "c"};
    static constexpr std::array<const char*, 3> kOutputNames{"output", "hn", "cn"};
    auto outputs = session_->network.runtime().Run(Ort::RunOptions{nullptr}, kInputNames.data(), inputs.data(),
                                                   inputs.size(), kOutputNames.data(), kOutputNames.size());

    // The element count is checked before the copy, so a model with a different state size gives
    // an error instead of a read past its output.
    auto copy_state = [](const Ort::Value& value, std::array<float, kStateValues>& target,
                         const char* name) -> std::expected<void, std::string> {
      const auto count = value.GetTensorTypeAndShapeInfo().GetElementCount();
      if (count != kStateValues) {
        return std::unexpected(fmt::format("{} の要素数が不正です: expected {}, got {}", name, kStateValues, count));
      }
      const float* data = value.GetTensorData<float>();
      std::copy(data, data + kStateValues, target.begin());
      return {};
    };
    // hn and cn become the h and c of the next call; carrying them over is what makes each frame
    // depend on the ones before it.
    if (auto copied = copy_state(outputs[1], h_, "hn"); !copied) {
      return std::unexpected(fmt::format("VAD推論エラー: {}", copied.error()));
    }
    if (auto copied = copy_state(outputs[2], c_, "cn"); !copied) {
      return std::unexpected(fmt::format("VAD推論エラー: {}", copied.error()));
    }
    // On this error last_probability_ keeps the previous frame's value.
    if (outputs[0].GetTensorTypeAndShapeInfo().GetElementCount() == 0) {
      return std::unexpected(std::string("VAD推論エラー: output が空です"));
    }
    last_probability_ = outputs[0].GetTensorData<float>()[0];
  } catch (const Ort::Exception& error) {
    return std::unexpected(fmt::format("VAD推論エラー: {}", error.what()));
  }
  // Reached only after a successful run. For example, 0.31 turns speech on, and it stays on until
  // a probability falls strictly below 0.15.
  return hysteresis_.decide(last_probability_);
}

void SileroVad::reset() {
  // Zeroing matches the value-initialised arrays at construction; last_probability_ is not cleared
  // and keeps the last frame's value.
  h_.fill(0.0f);
  c_.fill(0.0f);
  hysteresis_.reset();
}

}  // namespace tamberly::vad
