// The speech decision: two thresholds over the model's probability, then onset and hangover.
#include "vad/smoothed_vad.h"
#include "vad/speech_hysteresis.h"

#include <gtest/gtest.h>

#include <deque>

namespace tamberly::vad {
namespace {

constexpr auto S = FrameActivity::Speech;
constexpr auto N = FrameActivity::NonSpeech;

// An inner detector that answers from a list (or an error for std::nullopt).
class ListDetector final : public VoiceActivityDetector {
 public:
  explicit ListDetector(std::deque<std::optional<FrameActivity>>* answers, int* resets)
      : answers_(answers), resets_(resets) {}
  FrameResult process_frame(std::span<const float>) override {
    auto next = answers_->front();
    answers_->pop_front();
    if (!next) return std::unexpected(std::string("inference failed"));
    return *next;
  }
  void reset() override { ++*resets_; }

 private:
  std::deque<std::optional<FrameActivity>>* answers_;
  int* resets_;
};

std::vector<FrameActivity> run(SmoothedVad& vad, std::size_t frames) {
  std::vector<FrameActivity> out;
  const std::vector<float> frame(kVadFrameSamples, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) out.push_back(*vad.process_frame(frame));
  return out;
}

TEST(VadHysteresis, ThresholdsAreStrict) {
  struct Case {
    std::vector<float> probabilities;
    std::vector<FrameActivity> expected;
  };
  const std::vector<Case> cases{
      {{0.3f, 0.31f, 0.15f, 0.149f}, {N, S, S, N}},        // exactly 0.3 starts nothing, exactly 0.15 ends nothing
      {{0.5f, 0.2f, 0.16f, 0.1f, 0.2f}, {S, S, S, N, N}},  // between the thresholds the decision holds
      {{0.5f, 0.5f, 0.1f, 0.1f}, {S, S, N, N}},
  };
  for (const auto& c : cases) {
    SpeechHysteresis hysteresis;
    std::vector<FrameActivity> got;
    for (float p : c.probabilities) got.push_back(hysteresis.decide(p));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SmoothedVad, OnsetAfterTwoSpeechFramesAndFifteenFramesOfHangover) {
  // The inner answers of probabilities 0.5, 0.5, then 0.1 for 20 frames.
  std::deque<std::optional<FrameActivity>> answers{S, S};
  for (int i = 0; i < 20; ++i) answers.push_back(N);
  int resets = 0;
  SmoothedVad vad(std::make_unique<ListDetector>(&answers, &resets));
  auto got = run(vad, 22);
  std::vector<FrameActivity> expected{N, S};
  for (int i = 0; i < 15; ++i) expected.push_back(S);
  for (int i = 0; i < 5; ++i) expected.push_back(N);
  EXPECT_EQ(got, expected);
}

TEST(SmoothedVad, ASingleSpeechFrameIsNoSpeechAndSpeechRenewsTheHangover) {
  std::deque<std::optional<FrameActivity>> answers{N, S, N, N};
  int resets = 0;
  SmoothedVad blip(std::make_unique<ListDetector>(&answers, &resets));
  EXPECT_EQ(run(blip, 4), (std::vector<FrameActivity>{N, N, N, N}));

  std::deque<std::optional<FrameActivity>> renewed{S, S};
  for (int i = 0; i < 10; ++i) renewed.push_back(N);
  renewed.push_back(S);
  for (int i = 0; i < 16; ++i) renewed.push_back(N);
  SmoothedVad vad(std::make_unique<ListDetector>(&renewed, &resets));
  auto got = run(vad, renewed.size());
  // After the speech frame at index 12 the full 15 frames of hangover run again: 13..27 speech.
  for (std::size_t i = 1; i < 28; ++i) EXPECT_EQ(got[i], S) << i;
  EXPECT_EQ(got[28], N);
}

TEST(SmoothedVad, ErrorsPassThroughAndChangeNothing) {
  std::deque<std::optional<FrameActivity>> answers{S, std::nullopt, S, N};
  int resets = 0;
  SmoothedVad vad(std::make_unique<ListDetector>(&answers, &resets));
  const std::vector<float> frame(kVadFrameSamples, 0.0f);
  EXPECT_EQ(*vad.process_frame(frame), N);
  auto error = vad.process_frame(frame);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), "inference failed");
  EXPECT_EQ(*vad.process_frame(frame), S);  // the run of speech frames went on across the error
  vad.reset();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(*vad.process_frame(frame), N);
}

}  // namespace
}  // namespace tamberly::vad
