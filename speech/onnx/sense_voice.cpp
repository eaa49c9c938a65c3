/*
 * Runs SenseVoice recognition from audio samples to text. load checks the model files, opens one
 * session, reads its custom metadata into engine fields and refuses values that the feature code
 * or the network inputs could not handle. transcribe turns samples into filter-bank features,
 * stacks them by the LFR window and shift, and optionally normalises them with the CMVN vectors.
 * It then runs the network and greedily CTC-decodes the logits. The standard form feeds three
 * int32 scalars beside the features and drops the four leading tag tokens; the Nano form feeds
 * features alone. Token ids map to texts through the token table, and segment times come from
 * decoded frame indices scaled by the shift.
 */
#include "speech/onnx/sense_voice.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "speech/decode/ctc.h"
#include "speech/features/lfr.h"
#include "speech/features/mel.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>

namespace tamberly::speech::onnx {
namespace {

constexpr std::string_view kLogTarget = "tamberly::speech::onnx::sense_voice";
// Scales samples from -1.0 .. 1.0 up to the 16-bit integer range when the network does not take
// them as they are.
constexpr float kSampleScale = 32768.0f;
// Features, frame count, language id and normalisation id; load refuses a standard network with
// fewer inputs than this.
constexpr std::size_t kStandardInputs = 4;
constexpr std::size_t kStandardPrefixTokens = 4;  // language, emotion, event and normalisation tags
// Length given to the last kept token's segment, which has no following token to end it.
constexpr float kLastSegmentSeconds = 0.06f;
// Metadata keys that may give each language's id, paired with the code a caller passes; when none
// is present, load uses a built-in table instead.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLanguageKeys{{
    {"lang_auto", "auto"},
    {"lang_zh", "zh"},
    {"lang_en", "en"},
    {"lang_ja", "ja"},
    {"lang_ko", "ko"},
    {"lang_yue", "yue"},
}};

// Accepts an optional leading '+', which from_chars alone rejects. The whole text must be digits,
// so "12 " and "1.5" fail, and a value beyond int32 gets its own message.
std::expected<std::int32_t, std::string> parse_int32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    return std::unexpected(std::string("number too large to fit in target type"));
  }
  // A partial parse counts as failure: from_chars on "12x" stops at 'x' without an error, so only
  // the end check catches it.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(std::string("invalid digit found in string"));
  }
  return value;
}

// Same rules as parse_int32 for floats: "1e-3" parses, trailing text fails, and an out-of-range
// value also reports an invalid literal.
std::expected<float, std::string> parse_float(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("cannot parse float from empty string"));
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(std::string("invalid float literal"));
  }
  return value;
}

// An absent key is an empty optional, not an error; only a failed read becomes a Config error
// naming the key.
EngineResult<std::optional<std::string>> read_metadata(const Session& session, const std::string& key) {
  auto value = session.custom_metadata(key);
  if (!value)
    return std::unexpected(EngineError::Config(fmt::format("failed to read metadata '{}': {}", key, value.error())));
  return std::move(*value);
}

// Trims the outer white space, then joins each apostrophe to the word before it, so " don 't "
// becomes "don't".
std::string trim_and_join_apostrophes(std::string_view text) {
  std::string result(core::trim_unicode_whitespace(text));
  for (auto at = result.find(" '"); at != std::string::npos; at = result.find(" '", at)) result.erase(at, 1);
  return result;
}

// Reads metadata values one after another; after the first failure it reads nothing more and
// keeps that failure for the caller.
class MetadataReader {
 public:
  // Keeps a reference, so the reader must not outlive the session; in load, the engine that owns
  // the session outlives it.
  explicit MetadataReader(const Session& session) : session_(session) {}

  // Gives the parsed value, the fallback when the key is absent, or the fallback once any read has
  // failed. Callers can therefore read a run of keys and check failure() once at the end.
  std::optional<std::int32_t> optional_integer(const std::string& key, std::optional<std::int32_t> fallback = {}) {
    if (failure_) return fallback;
    auto value = read_metadata_int(session_, key, fallback);
    if (!value) {
      failure_ = std::move(value.error());
      return fallback;
    }
    return *value;
  }
  // A present fallback always fills the optional here, so value_or only unwraps it.
  std::int32_t integer(const std::string& key, std::int32_t fallback) {
    return optional_integer(key, fallback).value_or(fallback);
  }
  // An absent key and a failure both give an empty vector; an empty neg_mean later means no
  // normalisation.
  std::vector<float> floats(const std::string& key) {
    if (failure_) return {};
    auto values = read_metadata_floats(session_, key);
    if (!values) {
      failure_ = std::move(values.error());
      return {};
    }
    return values->value_or(std::vector<float>());
  }
  // Returned by reference so load can move the stored error out.
  std::optional<EngineError>& failure() { return failure_; }

 private:
  const Session& session_;
  std::optional<EngineError> failure_;
};

std::vector<std::int64_t> shape_of(const Ort::Value& value) {
  return value.GetTensorTypeAndShapeInfo().GetShape();
}

}  // namespace

// Three outcomes: a read failure or unparsable text is an error, an absent key gives default_value
// (possibly none), and anything else is the parsed number. For example "+7" gives 7, while "7.0"
// fails.
EngineResult<std::optional<std::int32_t>> read_metadata_int(const Session& session, const std::string& key,
                                                            std::optional<std::int32_t> default_value) {
  auto text = read_metadata(session, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return default_value;
  auto value = parse_int32(**text);
  if (!value) return std::unexpected(EngineError::Config(fmt::format("failed to parse '{}': {}", key, value.error())));
  return *value;
}

// Splits on commas and parses each trimmed piece, so " 1.5, -2" gives {1.5, -2}. An empty value or
// a trailing comma fails, because parse_float rejects an empty piece.
EngineResult<std::optional<std::vector<float>>> read_metadata_floats(const Session& session, const std::string& key) {
  auto text = read_metadata(session, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<std::vector<float>>();
  std::vector<float> values;
  std::string_view rest = **text;
  while (true) {
    const auto comma = rest.find(',');
    auto value = parse_float(core::trim_unicode_whitespace(rest.substr(0, comma)));
    if (!value)
      return std::unexpected(EngineError::Config(fmt::format("failed to parse '{}': {}", key, value.error())));
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return values;
}

EngineResult<std::unique_ptr<SenseVoiceEngine>> SenseVoiceEngine::load(const std::filesystem::path& model_dir) {
  const auto log = core::logger(kLogTarget);
  const auto model_path = resolve_model_path(model_dir, "model");
  const auto tokens_path = model_dir / "tokens.txt";
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as present and fails only when
  // opened; a status error counts as missing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(model_path, error))) {
    return std::unexpected(EngineError::ModelNotFound(model_path.string()));
  }
  if (!std::filesystem::exists(std::filesystem::symlink_status(tokens_path, error))) {
    return std::unexpected(EngineError::ModelNotFound(tokens_path.string()));
  }

  // The {:?} format quotes and escapes the path for the log.
  log->info("Loading SenseVoice model from {}...", fmt::format("{:?}", model_path.string()));
  auto session = create_session(model_path);
  if (!session) return std::unexpected(EngineError::Inference(session.error().message));
  // Built with new because the constructor is private. It is built before the metadata is read, so
  // that `model` refers to the session in its final place.
  std::unique_ptr<SenseVoiceEngine> engine(new SenseVoiceEngine(std::move(*session)));
  const Session& model = engine->session_;
  log->debug("Model inputs: {}", model.input_names());

  // A comment containing "Nano" selects the Nano form; an absent comment means the standard form.
  auto comment = read_metadata(model, "comment");
  if (!comment) return std::unexpected(std::move(comment.error()));
  engine->form_ =
      *comment && (*comment)->find("Nano") != std::string::npos ? SenseVoiceForm::Nano : SenseVoiceForm::Standard;
  const bool standard = engine->form_ == SenseVoiceForm::Standard;

  // vocab_size is required, unlike the keys below, which fall back to defaults.
  auto vocab_size = read_metadata_int(model, "vocab_size", std::nullopt);
  if (!vocab_size) return std::unexpected(std::move(vocab_size.error()));
  if (!*vocab_size) return std::unexpected(EngineError::Config("Missing required metadata key: vocab_size"));
  engine->vocab_size_ = **vocab_size;

  // After the first failing key no further keys are read, and that failure is returned by the
  // check after the block.
  MetadataReader metadata(model);
  engine->blank_id_ = metadata.integer("blank_id", 0);
  const std::int32_t window = metadata.integer("lfr_window_size", 7);
  const std::int32_t shift = metadata.integer("lfr_window_shift", 6);
  // Any nonzero value means the network takes the samples unscaled; transcribe multiplies them by
  // kSampleScale otherwise.
  engine->normalize_samples_ = metadata.integer("normalize_samples", 0) != 0;
  if (standard) {
    engine->with_itn_ = metadata.integer("with_itn", 14);
    engine->without_itn_ = metadata.integer("without_itn", 15);
    // Each present key adds its code and absent keys are skipped; after a failure, lookups return
    // nothing.
    for (const auto& [key, code] : kLanguageKeys) {
      if (auto id = metadata.optional_integer(std::string(key))) engine->language_ids_.emplace(code, *id);
    }
    // The built-in table is used only when no language key is present; a single present key
    // replaces the whole table.
    if (engine->language_ids_.empty()) {
      engine->language_ids_ = {{"auto", 0}, {"zh", 3}, {"en", 4}, {"yue", 7}, {"ja", 11}, {"ko", 12}};
    }
    // Only standard models read CMVN vectors; Nano models keep both empty and skip normalisation.
    engine->neg_mean_ = metadata.floats("neg_mean");
    engine->inv_stddev_ = metadata.floats("inv_stddev");
  }
  if (metadata.failure()) return std::unexpected(std::move(*metadata.failure()));
  log->info("Model metadata: vocab_size={}, lfr_window_size={}, lfr_window_shift={}, is_nano={}", engine->vocab_size_,
            window, shift, !standard);

  // Values that would make the feature stacking or the normalisation read out of bounds, and
  // networks that lack the inputs the engine feeds, are refused before anything runs.
  if (window < 1)
    return std::unexpected(EngineError::Config(fmt::format("lfr_window_size must be at least 1, got {}", window)));
  if (shift < 1)
    return std::unexpected(EngineError::Config(fmt::format("lfr_window_shift must be at least 1, got {}", shift)));
  engine->lfr_window_size_ = static_cast<std::size_t>(window);
  engine->lfr_window_shift_ = static_cast<std::size_t>(shift);
  // A stacked row holds lfr_window_size filter-bank frames side by side, so with window 7 it has 7
  // × kFbankMelBins columns, and each CMVN vector needs at least that many values.
  const std::size_t row_width = engine->lfr_window_size_ * features::kFbankMelBins;
  // Checked only when neg_mean is present, since normalisation runs only then.
  if (!engine->neg_mean_.empty() && (engine->neg_mean_.size() < row_width || engine->inv_stddev_.size() < row_width)) {
    return std::unexpected(
        EngineError::Config(fmt::format("CMVN vectors hold {} and {} values; the features have {} columns",
                                        engine->neg_mean_.size(), engine->inv_stddev_.size(), row_width)));
  }
  // transcribe binds its tensors to input names by position, so the network needs at least as many
  // inputs as are fed.
  const std::size_t inputs_needed = standard ? kStandardInputs : 1;
  if (model.input_names().size() < inputs_needed) {
    return std::unexpected(EngineError::Config(
        fmt::format("the network has {} inputs; this model form needs {}", model.input_names().size(), inputs_needed)));
  }
  // transcribe reads only the first output, as the logits.
  if (model.output_names().empty()) return std::unexpected(EngineError::Config("the network has no outputs"));

  auto tokens = decode::load_tokens(tokens_path);
  if (!tokens) return std::unexpected(EngineError::Io(std::move(tokens.error())));
  engine->tokens_ = std::move(*tokens);
  // Nano token texts are decoded from Base64 once, in place, at load.
  if (!standard) {
    log->info("FunASR Nano model detected, applying base64 decode to tokens");
    decode::decode_tokens_base64(engine->tokens_);
  }
  return engine;
}

EngineInfo SenseVoiceEngine::engine_info() const {
  return {.name = "SenseVoice",
          .id = "sense_voice",
          .languages = {"zh", "en", "ja", "ko", "yue"},
          .sample_rate = 16000,
          .runs_offline = true};
}

EngineResult<TranscriptionResult> SenseVoiceEngine::transcribe_samples(std::span<const float> samples,
                                                                       const SpeechParams& params) {
  // An absent language becomes "auto", which must then be in the language table of a standard
  // model.
  return transcribe(samples, params.language.value_or("auto"));
}

EngineResult<TranscriptionResult> SenseVoiceEngine::transcribe(std::span<const float> samples,
                                                               std::string_view language) {
  const auto log = core::logger(kLogTarget);
  const bool standard = form_ == SenseVoiceForm::Standard;

  // Copied so that the scaling never touches the caller's buffer.
  std::vector<float> scaled(samples.begin(), samples.end());
  if (!normalize_samples_) {
    for (float& sample : scaled) sample *= kSampleScale;
  }
  const auto fbank = features::compute_fbank(scaled);
  log->debug("FBANK features: [{}, {}]", fbank.rows, fbank.cols);
  // Stacks lfr_window_size frames every lfr_window_shift frames; the shift sets the time step of
  // the network's frames.
  auto stacked = features::apply_lfr(fbank, lfr_window_size_, lfr_window_shift_);
  log->debug("After LFR: [{}, {}]", stacked.rows, stacked.cols);
  // Too little audio for one stacked frame returns empty text and no segments without running the
  // network.
  if (stacked.rows == 0) return TranscriptionResult{};
  if (standard && !neg_mean_.empty()) features::apply_cmvn(stacked, neg_mean_, inv_stddev_);

  // Nano models and an empty language send id 0; Nano models never look the language up.
  std::int32_t language_id = 0;
  if (standard && !language.empty()) {
    const auto found = language_ids_.find(language);
    // An unknown language fails here, before any inference.
    if (found == language_ids_.end())
      return std::unexpected(EngineError::Config(fmt::format("Unknown language: {}", language)));
    language_id = found->second;
  }

  std::vector<Ort::Value> outputs;
  try {
    // CreateTensor wraps existing buffers without copying, so `stacked` and `scalars` must outlive
    // the run; both stay in scope until it returns.
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    const std::array<std::int64_t, 3> feature_shape{1, static_cast<std::int64_t>(stacked.rows),
                                                    static_cast<std::int64_t>(stacked.cols)};
    const std::array<std::int64_t, 1> scalar_shape{1};
    // The order matches the network inputs after the features: frame count, language id, then the
    // with_itn id.
    std::array<std::int32_t, 3> scalars{static_cast<std::int32_t>(stacked.rows), language_id, with_itn_};
    std::vector<Ort::Value> inputs;
    inputs.push_back(Ort::Value::CreateTensor<float>(memory, stacked.values.data(), stacked.values.size(),
                                                     feature_shape.data(), feature_shape.size()));
    if (standard) {
      // Iterates by reference so that each one-element tensor points at its own slot in `scalars`.
      for (auto& scalar : scalars) {
        inputs.push_back(Ort::Value::CreateTensor<std::int32_t>(memory, &scalar, 1, scalar_shape.data(), 1));
      }
    }
    std::vector<const char*> input_names;
    // Input names are taken by position, as many as tensors were built: one for Nano, four for
    // standard.
    for (std::size_t i = 0; i < inputs.size(); ++i) input_names.push_back(session_.input_names()[i].c_str());
    const std::array<const char*, 1> output_names{session_.output_names().front().c_str()};
    auto ran = session_.run(input_names, inputs, output_names);
    if (!ran) return std::unexpected(EngineError::Inference(std::move(ran.error())));
    outputs = std::move(*ran);
  } catch (const Ort::Exception& error) {
    return std::unexpected(EngineError::Inference(error.what()));
  }

  const Ort::Value& logits = outputs.front();
  // Checked before GetTensorData<float> reads the buffer as floats.
  if (!logits.IsTensor() ||
      logits.GetTensorTypeAndShapeInfo().GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    return std::unexpected(EngineError::Inference("the logits are not a tensor of 32-bit floats"));
  }
  const auto shape = shape_of(logits);
  log->debug("Logits shape: [{}]", fmt::join(shape, ", "));
  // Only the rank and a non-empty batch are required; the decoder reads batch item 0.
  if (shape.size() != 3 || shape[0] < 1) {
    return std::unexpected(EngineError::Inference(
        fmt::format("the logits have the shape [{}]; expected [1, frames, vocabulary]", fmt::join(shape, ", "))));
  }
  const decode::LogitsView view{
      .values = {logits.GetTensorData<float>(), logits.GetTensorTypeAndShapeInfo().GetElementCount()},
      .batch = static_cast<std::size_t>(shape[0]),
      .frames = static_cast<std::size_t>(shape[1]),
      .vocabulary = static_cast<std::size_t>(shape[2])};
  // The standard network emits its four tags before the frames; a valid length beyond the frames
  // it returned is cut to them by the decoder.
  const std::array<std::int64_t, 1> valid_length{
      standard ? static_cast<std::int64_t>(stacked.rows + kStandardPrefixTokens) : shape[1]};
  // With 50 stacked rows, the standard form passes a valid length of 54. The token indices and
  // frame timestamps it returns still count the tag positions.
  const auto decoded = decode::ctc_greedy_decode(view, valid_length, blank_id_);
  if (decoded.empty()) return std::unexpected(EngineError::Inference("the logits hold no batch item"));

  const auto& result = decoded.front();
  // The first four decoded tokens are the tags; min covers a result with fewer tokens than that.
  const std::size_t dropped = standard ? kStandardPrefixTokens : 0;
  std::string text;
  std::vector<std::string> raw_texts;
  for (std::size_t i = std::min(dropped, result.tokens.size()); i < result.tokens.size(); ++i) {
    const auto found = tokens_.find(result.tokens[i]);
    // An id missing from the token table gives empty text but still gets its own segment.
    std::string raw = found == tokens_.end() ? std::string() : found->second;
    text += decode::token_text_cleanup(raw);
    raw_texts.push_back(std::move(raw));
  }

  // Segments stay absent, not empty, when no token is kept.
  TranscriptionResult transcription{.text = trim_and_join_apostrophes(text), .segments = std::nullopt};
  if (raw_texts.empty()) return transcription;
  // Seconds per network frame: shift × 0.01, so the default shift of 6 gives 0.06 s.
  const float step_seconds = static_cast<float>(lfr_window_shift_) * 0.01f;
  // Index in `result` of the first kept token, equal to `dropped` unless fewer tokens came back.
  const std::size_t first_kept = result.tokens.size() - raw_texts.size();
  auto time_of = [&](std::size_t index) {
    // Subtracts the tag count so that time 0 is the first audio frame. With shift 6, a
    // standard-form token at frame 9 starts at (9 − 4) × 0.06 = 0.3 s.
    return static_cast<float>(result.timestamps[index] - static_cast<std::int32_t>(dropped)) * step_seconds;
  };
  std::vector<TranscriptionSegment> segments;
  for (std::size_t m = 0; m < raw_texts.size(); ++m) {
    const std::size_t index = first_kept + m;
    const float start = time_of(index);
    // Each segment ends where the next token starts; the last one lasts kLastSegmentSeconds.
    const float end = index + 1 < result.tokens.size() ? time_of(index + 1) : start + kLastSegmentSeconds;
    segments.push_back({.text = std::move(raw_texts[m]), .start = start, .end = end});
  }
  transcription.segments = std::move(segments);
  return transcription;
}

}  // namespace tamberly::speech::onnx
