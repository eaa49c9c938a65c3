// The Parakeet TDT engine on tiny generated networks. The test waveform carries the script: each
// 1280-sample frame starts with a frame id and lists the tokens the decoder-joint network emits at
// that frame, one per decoding step, then the blank. The joint network also returns five duration
// scores larger than any token score, which the engine must leave out of the comparison.
#include "speech/onnx/parakeet.h"
#include "speech/decode/tokens.h"

#include "log_capture.h"
#include "test_env.h"
#include "test_models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tamberly::speech {
// Failures show the error's text.
inline void PrintTo(const EngineError& error, std::ostream* out) {
  *out << error.message();
}
}  // namespace tamberly::speech

namespace tamberly::speech::onnx {
namespace {

// The generated models' vocabulary: 1 "▁Hello", 2 "▁world", 3 ".", 4 "▁yes", 5 ",", 8 "▁x", 9 "y".
constexpr float kBlank = 15.0f;
// Not a token id: the test network treats this slot value as a request to emit whichever token the
// engine last fed it.
constexpr float kEcho = -2.0f;  // the slot emits the previous token the engine fed
// At 16 kHz one scripted frame spans 1280 / 16000 = 0.08 s, the time step seen in the expected
// timestamps.
constexpr std::size_t kFrameSamples = 1280;
// Decoding slots per frame. Twelve is more than the ten tokens the engine takes from one frame, so
// a script can go past that limit.
constexpr std::size_t kSlots = 12;

// Sample 0 of frame t holds t + 1, and samples 1 to 12 hold the slot values, padded with kBlank.
// For example, {{1}, {2}} gives 2560 samples: frame 0 reads 1, 1, 15, 15, ... and frame 1, at
// offset 1280, reads 2, 2, 15, ....
std::vector<float> scripted_waveform(const std::vector<std::vector<float>>& frames) {
  std::vector<float> samples(frames.size() * kFrameSamples, 0.0f);
  for (std::size_t t = 0; t < frames.size(); ++t) {
    float* frame = samples.data() + t * kFrameSamples;
    frame[0] = static_cast<float>(t + 1);
    for (std::size_t slot = 0; slot < kSlots; ++slot)
      frame[1 + slot] = slot < frames[t].size() ? frames[t][slot] : kBlank;
  }
  return samples;
}

// Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value.
// A failed load yields nullptr, and the caller's ASSERT_TRUE stops on it.
std::unique_ptr<ParakeetEngine> load_model(const std::string& name) {
  auto engine = ParakeetEngine::load(testing::tiny_parakeet_model_dir(name));
  EXPECT_TRUE(engine.has_value()) << name << ": " << engine.error().message();
  return engine ? std::move(*engine) : nullptr;
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Tokens come at frames 0, 1 and 3. Each segment ends where the next one starts, so " world" runs
// from 0.08 to 0.24 across the blank frame 2, and the last token gets 0.05 s. The text drops the
// leading space that the first segment keeps.
TEST(Parakeet, DecodesTheScriptIntoCleanTextAndTimedSegments) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->vocab_size(), 16u);
  EXPECT_EQ(engine->blank_idx(), 15u);
  const auto result = engine->transcribe_samples(scripted_waveform({{1}, {2}, {}, {3}}), {.language = "ja"});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, "Hello world.");
  EXPECT_EQ(result->segments, (std::vector<TranscriptionSegment>{
                                  {" Hello", 0.0f, 0.08f}, {" world", 0.08f, 0.24f}, {".", 0.24f, 0.24f + 0.05f}}));
}

// Zero frames means no samples at all; one or five frames hold only blanks.
TEST(Parakeet, AllBlankGivesEmptyTextWithAnEmptySegmentList) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  for (std::size_t frames : {0u, 1u, 5u}) {
    const auto result = engine->transcribe_samples(scripted_waveform(std::vector<std::vector<float>>(frames)), {});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, (TranscriptionResult{.text = "", .segments = std::vector<TranscriptionSegment>()}));
  }
}

TEST(Parakeet, EmptyAudioDoesNotRunTheNetworks) {
  // The flat encoder fails every run; empty audio never reaches it.
  auto engine = load_model("flat-encoder");
  ASSERT_TRUE(engine);
  const auto empty = engine->transcribe_samples({}, {});
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ(*empty, (TranscriptionResult{.text = "", .segments = std::vector<TranscriptionSegment>()}));
}

// All twelve slots of frame 0 ask for token 8, but only ten are taken, at time 0, before decoding
// moves to frame 1. Frame 1's "y" has no word marker, so it joins the last "x". The length
// argument is in samples, two frames' worth.
TEST(Parakeet, AtMostTenTokensPerFrameThenTheNextFrame) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  const auto result = engine->recognize(scripted_waveform({std::vector<float>(kSlots, 8.0f), {9}}),
                                        std::vector<std::int64_t>{2 * kFrameSamples});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(result->size(), 1u);
  auto tokens = std::vector<std::string>(10, " x");
  tokens.push_back("y");
  auto timestamps = std::vector<float>(10, 0.0f);
  timestamps.push_back(0.08f);
  EXPECT_EQ(result->front(),
            (ParakeetResult{.text = "x x x x x x x x x xy", .timestamps = timestamps, .tokens = tokens}));
}

// The blank at frame 1 emits nothing, and the decoder is fed token 4 again at frame 2, so the echo
// slot repeats "yes".
TEST(Parakeet, AfterABlankTheNextFrameGetsThePreviousToken) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  const auto result = engine->transcribe_samples(scripted_waveform({{4}, {}, {kEcho}}), {});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->text, "yes yes");
}

// Frame 25 × 0.08 s = 2.0 s. The end, 2.0 + 0.05, is compared as the float nearest to 2.05.
TEST(Parakeet, TokenAtFrameTwentyFiveStartsAtTwoSeconds) {
  auto engine = load_model("standard");
  ASSERT_TRUE(engine);
  std::vector<std::vector<float>> frames(26);
  frames[25] = {4};
  const auto result = engine->transcribe_samples(scripted_waveform(frames), {});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_TRUE(result->segments.has_value());
  ASSERT_EQ(result->segments->size(), 1u);
  EXPECT_EQ(result->segments->front().start, 2.0f);
  EXPECT_EQ(result->segments->front().end, 2.049999952316284f);
}

// These cases show the rules: both ends are trimmed, including an ideographic space, runs of
// spaces collapse to one, a tab becomes a space, and a space before a comma or an opening
// parenthesis is dropped. Spaces between CJK characters stay.
TEST(Parakeet, SpaceCleanUp) {
  struct Case {
    const char* raw;
    const char* cleaned;
  };
  for (const auto& [raw, cleaned] : {
           Case{" Hello world.", "Hello world."},
           Case{" yes ,", "yes,"},
           Case{"end ", "end"},
           Case{"two  words", "two words"},
           Case{"at 7", "at 7"},
           Case{"a\tb", "a b"},
           Case{"x ( y", "x( y"},
           Case{"日本 語", "日本 語"},
           Case{"\u3000先頭", "先頭"},
           Case{"", ""},
       }) {
    EXPECT_EQ(clean_up_spaces(raw), cleaned) << '"' << raw << '"';
  }
}

// Each model loads but is defective at run time. The engine must report an Inference error rather
// than index past the tensors, for example when an encoded length of 5 meets only 2 encoder
// frames.
TEST(Parakeet, ModelDefectsAreErrorsNotOutOfBoundsReads) {
  struct Case {
    std::string model;
    std::string text_start;
  };
  for (const auto& c : {Case{"long-lengths", "Encoded length 5 does not fit the 2 encoder frames"},
                        Case{"flat-encoder", "Encoder output has the shape"},
                        Case{"dynamic-state", "Decoder state input_states_1 is declared as"}}) {
    auto engine = load_model(c.model);
    ASSERT_TRUE(engine) << c.model;
    const auto result = engine->transcribe_samples(scripted_waveform({{1}, {2}}), {});
    ASSERT_FALSE(result.has_value()) << c.model;
    EXPECT_EQ(result.error().kind(), EngineError::Kind::Inference) << c.model;
    EXPECT_TRUE(result.error().text().starts_with(c.text_start)) << c.model << ": " << result.error().text();
  }
}

// A model folder with the generated networks and a vocabulary of the test's own.
class ParakeetFolder {
 public:
  // Copies the three networks from the standard model so that only the vocabulary differs.
  explicit ParakeetFolder(std::string_view vocab) {
    for (const auto* name : {"encoder-model.onnx", "decoder_joint-model.onnx", "nemo128.onnx"}) {
      std::filesystem::copy_file(testing::tiny_parakeet_model_dir("standard") / name, dir_ / name);
    }
    write_file(dir_ / "vocab.txt", vocab);
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
};

// Neither file yields a <blk> entry: the empty one has none, and in the second the <blk> line uses
// a tab where the id should follow a space. The empty file still reaches the load log before the
// blank check fails.
TEST(Parakeet, VocabularyWithoutBlankFailsTheLoad) {
  for (std::string_view vocab : {"", "\u2581a 0\n<blk>\t1\n"}) {
    ParakeetFolder folder(vocab);
    testing::LogCapture logs;
    const auto engine = ParakeetEngine::load(folder.path());
    ASSERT_FALSE(engine.has_value());
    EXPECT_EQ(engine.error(), EngineError::Io(std::string("Missing <blk> token in vocabulary")));
    if (vocab.empty()) {
      EXPECT_TRUE(logs.contains("Loaded 1 vocab tokens from"));
    }
  }
}

// Ids of a million and one and of eleven digits are rejected with an Io error before any table
// sized by the id is built.
TEST(Parakeet, HugeVocabularyIdIsRefusedInsteadOfAllocated) {
  for (std::string_view line : {"x 1000001\n", "x 99999999999\n"}) {
    ParakeetFolder folder(fmt::format("<blk> 0\n{}", line));
    const auto engine = ParakeetEngine::load(folder.path());
    ASSERT_FALSE(engine.has_value()) << line;
    EXPECT_EQ(engine.error().kind(), EngineError::Kind::Io);
    EXPECT_TRUE(engine.error().text().starts_with("Vocabulary id ")) << engine.error().text();
  }
}

// Networks are opened in the order encoder, decoder-joint, preprocessor. The encoder falls back to
// its plain file, the decoder uses its int8 copy, and the missing preprocessor fails with its path
// only after both other networks logged their inputs.
TEST(Parakeet, NetworkFilesAreChosenInOrderAndAMissingOneNamesItsPath) {
  testing::TempDir dir;
  const auto source = testing::tiny_parakeet_model_dir("standard");
  std::filesystem::copy_file(source / "encoder-model.onnx", dir / "encoder-model.onnx");
  std::filesystem::copy_file(source / "decoder_joint-model.onnx", dir / "decoder_joint-model.onnx");
  std::filesystem::copy_file(source / "decoder_joint-model.onnx", dir / "decoder_joint-model.int8.onnx");
  std::filesystem::copy_file(source / "vocab.txt", dir / "vocab.txt");

  testing::LogCapture logs;
  auto engine = ParakeetEngine::load(dir.path());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error(),
            EngineError::Inference(fmt::format("File at `{}` does not exist", (dir / "nemo128.onnx").string())));
  EXPECT_EQ(
      logs.count(spdlog::level::warn, fmt::format("int8 model not found at {}, falling back to encoder-model.onnx",
                                                  (dir / "encoder-model.int8.onnx").string())),
      1u);
  EXPECT_EQ(logs.count(spdlog::level::info,
                       fmt::format("Loading int8 model: {}", (dir / "decoder_joint-model.int8.onnx").string())),
            1u);
  // Both networks were opened before the preprocessor was found missing.
  EXPECT_EQ(logs.count("Model input: name=audio_signal"), 1u);
  EXPECT_EQ(logs.count("Model input: name=encoder_outputs"), 1u);

  // With the preprocessor in place the same folder loads, and the standard model's vocabulary
  // reports 16 tokens with the blank at 15.
  std::filesystem::copy_file(source / "nemo128.onnx", dir / "nemo128.onnx");
  engine = ParakeetEngine::load(dir.path());
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  EXPECT_TRUE(logs.contains("Loaded vocabulary with 16 tokens, blank_idx=15"));
  EXPECT_EQ((*engine)->engine_info(),
            (EngineInfo{.name = "Parakeet", .id = "parakeet", .languages = {"en"}, .sample_rate = 16000}));
}

// The table is sized by the largest id plus one, 13 + 1 = 14, and ids are read from the second
// space-separated piece. A missing, empty or negative id drops the line, a plus sign and a
// trailing CR are accepted, a later line wins for a repeated id, and ids that no line names stay
// empty.
TEST(ParakeetVocabulary, ReadsTextSpaceIdLinesAndIgnoresTheRest) {
  testing::TempDir dir;
  write_file(dir / "vocab.txt",
             "\u2581the 12\n"
             "two  3\n"  // two spaces: the id piece is empty
             "tab\t4\n"  // no space at all
             "neg -5\n"
             "noid\n"
             "plus +7\r\n"
             "first 9\n"
             "second 9\n"
             "trail 2 extra\n"
             "<blk> 13  \u3000");  // white space at the end is trimmed; no final newline
  const auto vocabulary = decode::load_vocab(dir / "vocab.txt");
  ASSERT_TRUE(vocabulary.has_value()) << vocabulary.error();
  ASSERT_EQ(vocabulary->tokens.size(), 14u);
  EXPECT_EQ(vocabulary->tokens[12], " the");
  EXPECT_EQ(vocabulary->tokens[7], "plus");
  EXPECT_EQ(vocabulary->tokens[9], "second");
  EXPECT_EQ(vocabulary->tokens[2], "trail");
  EXPECT_EQ(vocabulary->tokens[13], "<blk>");
  for (std::size_t unnamed : {0u, 3u, 4u, 5u}) EXPECT_EQ(vocabulary->tokens[unnamed], "") << unnamed;
  EXPECT_EQ(vocabulary->blank_id, 13u);
}

// A dense table of 1024 word pieces with <blk> at 1024 gives 1025 entries, and each word marker
// becomes a leading space.
TEST(ParakeetVocabulary, DenseVocabularyWithBlankLast) {
  testing::TempDir dir;
  std::string text;
  for (int id = 0; id < 1024; ++id) text += fmt::format("\u2581p{} {}\n", id, id);
  text += "<blk> 1024\n";
  write_file(dir / "vocab.txt", text);
  const auto vocabulary = decode::load_vocab(dir / "vocab.txt");
  ASSERT_TRUE(vocabulary.has_value()) << vocabulary.error();
  EXPECT_EQ(vocabulary->tokens.size(), 1025u);
  EXPECT_EQ(vocabulary->blank_id, 1024u);
  EXPECT_EQ(vocabulary->tokens[1023], " p1023");
}

}  // namespace
}  // namespace tamberly::speech::onnx
