// The SenseVoice engine: a CTC model exported to ONNX, in its standard form (features, lengths,
// language and text-normalisation inputs; four leading tag tokens) or in the FunASR Nano form
// (features only; Base64 token texts). Logs under "tamberly::speech::onnx::sense_voice".
#pragma once

#include "speech/decode/tokens.h"
#include "speech/onnx/session.h"
#include "speech/speech_engine.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::speech::onnx {

enum class SenseVoiceForm { Standard, Nano };

class SenseVoiceEngine final : public SpeechEngine {
 public:
  // Loads "model.int8.onnx" (or "model.onnx") and "tokens.txt" from the model folder and reads the
  // model's metadata. A model whose metadata or inputs the engine cannot run is refused here.
  static EngineResult<std::unique_ptr<SenseVoiceEngine>> load(const std::filesystem::path& model_dir);

  EngineInfo engine_info() const override;
  // An absent language means "auto".
  EngineResult<TranscriptionResult> transcribe_samples(std::span<const float> samples,
                                                       const SpeechParams& params) override;

  // `samples`: 16 kHz mono, -1.0 to 1.0. An empty `language` sends id 0; otherwise it must be in the
  // model's language table. Too little audio for one stacked frame gives empty text, no segments.
  EngineResult<TranscriptionResult> transcribe(std::span<const float> samples, std::string_view language);

  SenseVoiceForm form() const { return form_; }

 private:
  explicit SenseVoiceEngine(Session session) : session_(std::move(session)) {}

  Session session_;
  std::map<std::string, std::int32_t, std::less<>> language_ids_;
  std::vector<float> neg_mean_;
  std::vector<float> inv_stddev_;
  std::size_t lfr_window_size_ = 7;
  std::size_t lfr_window_shift_ = 6;
  std::int32_t vocab_size_ = 0;
  std::int32_t blank_id_ = 0;
  std::int32_t with_itn_ = 14;
  std::int32_t without_itn_ = 15;
  bool normalize_samples_ = false;  // the network takes samples in -1.0 .. 1.0 as they are
  SenseVoiceForm form_ = SenseVoiceForm::Standard;
  decode::TokenTable tokens_;
};

// A whole number of the model's custom metadata: `default_value` (or none) when absent.
EngineResult<std::optional<std::int32_t>> read_metadata_int(const Session& session, const std::string& key,
                                                            std::optional<std::int32_t> default_value);

// Comma-separated floats of the model's custom metadata; none when absent.
EngineResult<std::optional<std::vector<float>>> read_metadata_floats(const Session& session, const std::string& key);

}  // namespace tamberly::speech::onnx
