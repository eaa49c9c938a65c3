/*
 * Turns 16 kHz audio into text with three ONNX models run in sequence: a preprocessor that makes
 * features, an encoder that makes per-frame vectors, and a decoder-joint model run once per greedy
 * step. recognize drives the pipeline for a batch and transposes the encoder output so each frame
 * is contiguous. It then hands each utterance to tdt_greedy_decode, which keeps two recurrent
 * state tensors and the last emitted token between steps. Token ids are mapped through the
 * vocabulary that load reads, and clean_up_spaces normalises the joined text. transcribe_samples
 * wraps one utterance into timed segments.
 */
#include "speech/onnx/parakeet.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "speech/decode/tokens.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glib.h>

#include <algorithm>
#include <array>

namespace tamberly::speech::onnx {
namespace {

constexpr std::string_view kLogTarget = "tamberly::speech::onnx::parakeet";
// The duration given to the last token, which has no following token to end it.
constexpr float kLastSegmentSeconds = 0.05f;

using NamedOutputs = std::vector<std::pair<std::string, Ort::Value>>;

// Runs `session` and returns every output it has, by name.
EngineResult<NamedOutputs> run_all(Session& session, std::span<const char* const> input_names,
                                   std::span<Ort::Value> inputs) {
  std::vector<const char*> output_names;
  for (const auto& name : session.output_names()) output_names.push_back(name.c_str());
  // All outputs are requested in the session's own order, so index i of the result matches
  // output_names()[i].
  auto ran = session.run(input_names, inputs, output_names);
  if (!ran) return std::unexpected(EngineError::Inference(std::move(ran.error())));
  NamedOutputs named;
  for (std::size_t i = 0; i < ran->size(); ++i) named.emplace_back(session.output_names()[i], std::move((*ran)[i]));
  return named;
}

// The output `name` as a tensor of `type`, or the error that says why not.
EngineResult<Ort::Value*> take_output(NamedOutputs& outputs, std::string_view name, ONNXTensorElementDataType type) {
  const auto found =
      std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) { return output.first == name; });
  if (found == outputs.end()) return std::unexpected(EngineError::Inference(fmt::format("Missing output: {}", name)));
  Ort::Value& value = found->second;
  // Checked before any GetTensorData call, so a wrong element type becomes an error instead of a
  // misread buffer.
  if (!value.IsTensor() || value.GetTensorTypeAndShapeInfo().GetElementType() != type) {
    return std::unexpected(EngineError::Inference(fmt::format("Output {} has an unexpected element type", name)));
  }
  return &value;
}

template <typename T>
Ort::Value tensor_over(std::vector<T>& values, const std::vector<std::int64_t>& shape) {
  // CreateTensor wraps the vector's buffer without copying, so the vector must outlive the tensor
  // and must not be resized while the tensor is in use. The memory info is made once and shared by
  // every call.
  static const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  return Ort::Value::CreateTensor<T>(memory, values.data(), values.size(), shape.data(), shape.size());
}

// A decoder state: its values and the shape they are fed with.
struct DecoderState {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
};

// Rust-style \w: alphabetic, marks, decimal digits, connector punctuation and the join controls.
bool is_word_character(char32_t c) {
  // The two join controls are format characters and belong to none of the categories below, so
  // they are matched by code point first.
  if (c == 0x200C || c == 0x200D) return true;
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION: return true;
    default: return false;
  }
}

}  // namespace

std::string clean_up_spaces(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  // Drops white space at the start, at the end and before any non-word character, and turns every
  // other white-space character into one ASCII space. A run collapses because only its last member
  // is followed by a word character: " hello , world" becomes "hello, world".
  for (std::size_t i = 0; i < text.size();) {
    const auto current = core::decode_code_point(text, i);
    const std::size_t next = i + current.length;
    if (!core::is_unicode_whitespace(current.value)) {
      cleaned.append(text.substr(i, current.length));
    } else if (i > 0 && next < text.size() && is_word_character(core::decode_code_point(text, next).value)) {
      cleaned.push_back(' ');
    }
    i = next;
  }
  return cleaned;
}

ParakeetEngine::ParakeetEngine(Session encoder, Session decoder_joint, Session preprocessor)
    : encoder_(std::move(encoder)), decoder_joint_(std::move(decoder_joint)), preprocessor_(std::move(preprocessor)) {}

EngineResult<std::unique_ptr<ParakeetEngine>> ParakeetEngine::load(const std::filesystem::path& model_dir) {
  const auto encoder_path = resolve_model_path(model_dir, "encoder-model");
  const auto decoder_joint_path = resolve_model_path(model_dir, "decoder_joint-model");
  const auto preprocessor_path = model_dir / "nemo128.onnx";

  auto encoder = create_session(encoder_path);
  // A session that fails to load is reported as an inference error, also when its file is missing.
  if (!encoder) return std::unexpected(EngineError::Inference(encoder.error().message));
  auto decoder_joint = create_session(decoder_joint_path);
  if (!decoder_joint) return std::unexpected(EngineError::Inference(decoder_joint.error().message));
  auto preprocessor = create_session(preprocessor_path);
  if (!preprocessor) return std::unexpected(EngineError::Inference(preprocessor.error().message));

  auto vocabulary = decode::load_vocab(model_dir / "vocab.txt");
  if (!vocabulary) return std::unexpected(EngineError::Io(std::move(vocabulary.error())));
  // Decoding starts from the blank and treats it as the step that advances time, so a vocabulary
  // without "<blk>" is refused.
  if (!vocabulary->blank_id) return std::unexpected(EngineError::Io(std::string("Missing <blk> token in vocabulary")));

  std::unique_ptr<ParakeetEngine> engine(
      new ParakeetEngine(std::move(*encoder), std::move(*decoder_joint), std::move(*preprocessor)));
  engine->vocab_ = std::move(vocabulary->tokens);
  engine->blank_idx_ = *vocabulary->blank_id;
  core::logger(kLogTarget)
      ->info("Loaded vocabulary with {} tokens, blank_idx={}", engine->vocab_.size(), engine->blank_idx_);
  return engine;
}

EngineInfo ParakeetEngine::engine_info() const {
  return {.name = "Parakeet", .id = "parakeet", .languages = {"en"}, .sample_rate = 16000, .runs_offline = true};
}

EngineResult<TranscriptionResult> ParakeetEngine::transcribe_samples(std::span<const float> samples,
                                                                     const SpeechParams&) {
  // Empty input returns an empty result without running any model.
  if (samples.empty()) return TranscriptionResult{.text = "", .segments = std::vector<TranscriptionSegment>()};
  // One utterance, sent as a batch of one whose valid length is the whole input.
  const std::array<std::int64_t, 1> lengths{static_cast<std::int64_t>(samples.size())};
  auto results = recognize(samples, lengths);
  if (!results) return std::unexpected(std::move(results.error()));
  // The result is empty when the encoder returned no frames or no lengths, and that is an error
  // for a single utterance.
  if (results->empty()) return std::unexpected(EngineError::Inference("No transcription result returned"));

  auto& first = results->front();
  std::vector<TranscriptionSegment> segments;
  const std::size_t count = std::min(first.timestamps.size(), first.tokens.size());
  for (std::size_t i = 0; i < count; ++i) {
    const float start = first.timestamps[i];
    // Each token ends where the next one begins: timestamps 0.4 and 0.56 give the segments 0.4 to
    // 0.56 and 0.56 to 0.61.
    const float end = i + 1 < first.timestamps.size() ? first.timestamps[i + 1] : start + kLastSegmentSeconds;
    segments.push_back({.text = std::move(first.tokens[i]), .start = start, .end = end});
  }
  return TranscriptionResult{.text = std::move(first.text), .segments = std::move(segments)};
}

EngineResult<std::vector<ParakeetResult>> ParakeetEngine::recognize(std::span<const float> waveforms,
                                                                    std::span<const std::int64_t> lengths) {
  const std::size_t batch = lengths.size();
  if (batch == 0) return std::vector<ParakeetResult>();
  // The inputs are copied because tensor_over needs mutable buffers that stay alive until the
  // preprocessor has run.
  std::vector<float> waveform_values(waveforms.begin(), waveforms.end());
  std::vector<std::int64_t> length_values(lengths.begin(), lengths.end());

  NamedOutputs features;
  {
    // The waveforms are one flat buffer of equal-length rows: with 3 utterances and 48000 values,
    // each row holds 16000.
    std::array<Ort::Value, 2> inputs{
        tensor_over(waveform_values,
                    {static_cast<std::int64_t>(batch), static_cast<std::int64_t>(waveforms.size() / batch)}),
        tensor_over(length_values, {static_cast<std::int64_t>(batch)})};
    static constexpr std::array<const char*, 2> kNames{"waveforms", "waveforms_lens"};
    auto ran = run_all(preprocessor_, kNames, inputs);
    if (!ran) return std::unexpected(std::move(ran.error()));
    features = std::move(*ran);
  }
  auto feature_values = take_output(features, "features", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!feature_values) return std::unexpected(std::move(feature_values.error()));
  auto feature_lengths = take_output(features, "features_lens", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
  if (!feature_lengths) return std::unexpected(std::move(feature_lengths.error()));

  NamedOutputs encoded_outputs;
  {
    // The preprocessor's output tensors are moved into the encoder's inputs, not copied.
    std::array<Ort::Value, 2> inputs{std::move(**feature_values), std::move(**feature_lengths)};
    static constexpr std::array<const char*, 2> kNames{"audio_signal", "length"};
    auto ran = run_all(encoder_, kNames, inputs);
    if (!ran) return std::unexpected(std::move(ran.error()));
    encoded_outputs = std::move(*ran);
  }
  auto encoded = take_output(encoded_outputs, "outputs", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  auto encoded_lengths = take_output(encoded_outputs, "encoded_lengths", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
  if (!encoded_lengths) return std::unexpected(std::move(encoded_lengths.error()));

  const auto shape = (*encoded)->GetTensorTypeAndShapeInfo().GetShape();
  if (shape.size() != 3) {
    return std::unexpected(EngineError::Inference(
        fmt::format("Encoder output has the shape [{}]; expected [batch, features, frames]", fmt::join(shape, ", "))));
  }
  const auto utterances = static_cast<std::size_t>(shape[0]);
  const auto dim = static_cast<std::size_t>(shape[1]);
  const auto frame_count = static_cast<std::size_t>(shape[2]);
  // [B, D, T] -> [B, T, D]: each decoding step takes one frame's D values side by side.
  const float* encoded_values = (*encoded)->GetTensorData<float>();
  std::vector<float> frames(utterances * frame_count * dim);
  for (std::size_t b = 0; b < utterances; ++b) {
    for (std::size_t d = 0; d < dim; ++d) {
      for (std::size_t t = 0; t < frame_count; ++t) {
        // Example: with D = 2 and T = 3, the value for d = 0 and t = 2 moves from offset 0 * 3 + 2
        // = 2 to offset 2 * 2 + 0 = 4.
        frames[(b * frame_count + t) * dim + d] = encoded_values[(b * dim + d) * frame_count + t];
      }
    }
  }

  const auto length_count = (*encoded_lengths)->GetTensorTypeAndShapeInfo().GetElementCount();
  const std::int64_t* valid_lengths = (*encoded_lengths)->GetTensorData<std::int64_t>();
  std::vector<ParakeetResult> results;
  // Only utterances that have both encoder frames and a length are decoded, so the result may hold
  // fewer items than the batch.
  for (std::size_t b = 0; b < std::min(utterances, length_count); ++b) {
    // A length outside 0..frame_count fails the whole call rather than being cut.
    if (valid_lengths[b] < 0 || static_cast<std::size_t>(valid_lengths[b]) > frame_count) {
      return std::unexpected(EngineError::Inference(
          fmt::format("Encoded length {} does not fit the {} encoder frames", valid_lengths[b], frame_count)));
    }
    const std::span<const float> utterance_frames(frames.data() + b * frame_count * dim, frame_count * dim);
    auto emissions = tdt_greedy_decode(utterance_frames, dim, static_cast<std::size_t>(valid_lengths[b]));
    if (!emissions) return std::unexpected(std::move(emissions.error()));

    ParakeetResult result;
    std::string joined;
    for (std::size_t i = 0; i < emissions->tokens.size(); ++i) {
      const auto id = emissions->tokens[i];
      // An id the vocabulary does not hold adds no text, but keeps its place beside its time stamp.
      std::string text = id < vocab_.size() ? vocab_[id] : std::string();
      joined += text;
      result.tokens.push_back(std::move(text));
      // The frame index times the seconds per encoder frame, so every time is measured from the
      // start of the input.
      result.timestamps.push_back(static_cast<float>(emissions->frames[i]) * kParakeetFrameSeconds);
    }
    // The segments keep the raw token texts; only the joined text is cleaned.
    result.text = clean_up_spaces(joined);
    results.push_back(std::move(result));
  }
  return results;
}

EngineResult<ParakeetEngine::Emissions> ParakeetEngine::tdt_greedy_decode(std::span<const float> frames,
                                                                          std::size_t dim, std::size_t valid_length) {
  // Builds a zero state from the declared input shape [a, ?, c] as [a, 1, c]. The middle dimension
  // is set to 1 whatever the model declares, and a and c must be fixed positive sizes.
  auto initial_state = [&](const std::string& name) -> EngineResult<DecoderState> {
    const auto& names = decoder_joint_.input_names();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::unexpected(EngineError::Inference(fmt::format("Missing input: {}", name)));
    const auto type = decoder_joint_.runtime().GetInputTypeInfo(static_cast<std::size_t>(found - names.begin()));
    if (type.GetONNXType() != ONNX_TYPE_TENSOR) {
      return std::unexpected(EngineError::Inference(fmt::format("Failed to get tensor shape for {}", name)));
    }
    const auto declared = type.GetTensorTypeAndShapeInfo().GetShape();
    if (declared.size() != 3 || declared[0] <= 0 || declared[2] <= 0) {
      return std::unexpected(EngineError::Inference(
          fmt::format("Decoder state {} is declared as [{}]; expected three dimensions with fixed first and third",
                      name, fmt::join(declared, ", "))));
    }
    return DecoderState{.values = std::vector<float>(static_cast<std::size_t>(declared[0] * declared[2]), 0.0f),
                        .shape = {declared[0], 1, declared[2]}};
  };
  auto state_1 = initial_state("input_states_1");
  if (!state_1) return std::unexpected(std::move(state_1.error()));
  auto state_2 = initial_state("input_states_2");
  if (!state_2) return std::unexpected(std::move(state_2.error()));

  static constexpr std::array<const char*, 5> kInputNames{"encoder_outputs", "targets", "target_length",
                                                          "input_states_1", "input_states_2"};
  // max(dim, 1) keeps a zero dim from dividing by zero.
  const std::size_t frame_total = frames.size() / std::max<std::size_t>(dim, 1);
  // Cutting valid_length keeps every frame copy below inside frames.
  valid_length = std::min(valid_length, frame_total);
  Emissions emissions;
  std::size_t t = 0;
  std::size_t emitted_at_frame = 0;
  std::vector<float> frame(dim);
  std::vector<std::int32_t> target(1);
  std::vector<std::int32_t> target_length{1};
  while (t < valid_length) {
    std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(t * dim), dim, frame.begin());
    // The decoder is fed the last emitted token, or the blank before the first emission.
    target[0] = static_cast<std::int32_t>(emissions.tokens.empty() ? blank_idx_ : emissions.tokens.back());
    // One frame is fed as [1, D, 1]. The state buffers are wrapped in place, so they must not
    // change until run_all returns.
    std::array<Ort::Value, 5> inputs{tensor_over(frame, {1, static_cast<std::int64_t>(dim), 1}),
                                     tensor_over(target, {1, 1}), tensor_over(target_length, {1}),
                                     tensor_over(state_1->values, state_1->shape),
                                     tensor_over(state_2->values, state_2->shape)};
    auto outputs = run_all(decoder_joint_, kInputNames, inputs);
    if (!outputs) return std::unexpected(std::move(outputs.error()));
    auto scores = take_output(*outputs, "outputs", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    if (!scores) return std::unexpected(std::move(scores.error()));
    auto next_1 = take_output(*outputs, "output_states_1", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    if (!next_1) return std::unexpected(std::move(next_1.error()));
    auto next_2 = take_output(*outputs, "output_states_2", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    if (!next_2) return std::unexpected(std::move(next_2.error()));

    // Batch element 0; the values after the first vocab_size are duration scores, not tokens.
    const auto score_info = (*scores)->GetTensorTypeAndShapeInfo();
    const auto score_shape = score_info.GetShape();
    const std::size_t total = score_info.GetElementCount();
    // The per-item length is the total divided by the batch dimension; a missing or non-positive
    // batch dimension takes the whole tensor.
    const std::size_t per_item =
        score_shape.empty() || score_shape[0] <= 0 ? total : total / static_cast<std::size_t>(score_shape[0]);
    // Only the first vocab_.size() scores are compared, so the argmax can pick only a token id the
    // vocabulary holds.
    const std::size_t compared = std::min(per_item, vocab_.size());
    const float* values = (*scores)->GetTensorData<float>();
    // With nothing to compare, the step counts as a blank.
    std::uint32_t token = blank_idx_;
    if (compared > 0) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < compared; ++i) {
        if (values[i] >= values[best]) best = i;  // the later of equal scores wins
      }
      token = static_cast<std::uint32_t>(best);
    }

    // A blank moves to the next frame and leaves the states and the target unchanged, so a blank
    // step never alters the decoder's context. Time advances only here or at the per-frame cap,
    // not by the duration scores.
    if (token == blank_idx_) {
      ++t;
      emitted_at_frame = 0;
      continue;
    }
    // Each state takes the output's shape as well as its values, so the next step feeds whatever
    // shape the model returned.
    for (auto [state, next] : {std::pair{&*state_1, *next_1}, std::pair{&*state_2, *next_2}}) {
      const auto info = next->GetTensorTypeAndShapeInfo();
      const float* data = next->GetTensorData<float>();
      state->values.assign(data, data + info.GetElementCount());
      state->shape = info.GetShape();
    }
    emissions.tokens.push_back(token);
    emissions.frames.push_back(t);
    // The cap bounds the emissions per frame; without it, a frame that keeps producing non-blank
    // tokens would never let t advance. The frame's tokens are recorded before t moves on.
    if (++emitted_at_frame == kParakeetMaxTokensPerFrame) {
      ++t;
      emitted_at_frame = 0;
    }
  }
  return emissions;
}

}  // namespace tamberly::speech::onnx
