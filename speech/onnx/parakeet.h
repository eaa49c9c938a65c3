// The Parakeet TDT engine: NVIDIA NeMo Parakeet exported to ONNX as three networks (preprocessor
// "nemo128.onnx", encoder, decoder-joint) with a "vocab.txt", decoded greedily frame by frame.
// Logs under "tamberly::speech::onnx::parakeet".
#pragma once

#include "speech/onnx/session.h"
#include "speech/speech_engine.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::speech::onnx {

// The recognition of one utterance.
struct ParakeetResult {
  std::string text;               // the token texts joined, spaces cleaned up
  std::vector<float> timestamps;  // start of each emitted token, in seconds
  std::vector<std::string> tokens;

  friend bool operator==(const ParakeetResult&, const ParakeetResult&) = default;
};

inline constexpr float kParakeetFrameSeconds = 0.08f;
inline constexpr std::size_t kParakeetMaxTokensPerFrame = 10;

class ParakeetEngine final : public SpeechEngine {
 public:
  // Opens the encoder ("encoder-model[.int8].onnx"), the decoder-joint network
  // ("decoder_joint-model[.int8].onnx") and the preprocessor ("nemo128.onnx") of the model folder,
  // in that order, then reads "vocab.txt", which must name "<blk>".
  static EngineResult<std::unique_ptr<ParakeetEngine>> load(const std::filesystem::path& model_dir);

  EngineInfo engine_info() const override;
  // The language is ignored. Empty audio gives empty text without running the networks.
  EngineResult<TranscriptionResult> transcribe_samples(std::span<const float> samples,
                                                       const SpeechParams& params) override;

  // `waveforms`: `lengths.size()` rows of equal length, row-major ([B, N]). One result per
  // utterance, in batch order.
  EngineResult<std::vector<ParakeetResult>> recognize(std::span<const float> waveforms,
                                                      std::span<const std::int64_t> lengths);

  const std::vector<std::string>& vocab() const { return vocab_; }
  std::size_t vocab_size() const { return vocab_.size(); }
  std::uint32_t blank_idx() const { return blank_idx_; }

 private:
  struct Emissions {
    std::vector<std::uint32_t> tokens;
    std::vector<std::size_t> frames;
  };

  ParakeetEngine(Session encoder, Session decoder_joint, Session preprocessor);

  // Greedy TDT decoding of one utterance's frames ([T, D], row-major) up to `valid_length`.
  EngineResult<Emissions> tdt_greedy_decode(std::span<const float> frames, std::size_t dim, std::size_t valid_length);

  Session encoder_;
  Session decoder_joint_;
  Session preprocessor_;
  std::vector<std::string> vocab_;
  std::uint32_t blank_idx_ = 0;
};

// White space at the start, or not followed by a word character, disappears; white space before a
// word character becomes one space ("\A\s|\s\B|(\s)\b" with Unicode classes).
std::string clean_up_spaces(std::string_view text);

}  // namespace tamberly::speech::onnx
