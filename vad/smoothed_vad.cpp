/*
 * Smooths an inner detector's per-frame answers: speech starts only after speech_start_frames
 * speech frames in a row, and it holds for hangover_frames non-speech frames after the last speech
 * frame. An inner error is returned unchanged before any counter moves.
 */
#include "vad/smoothed_vad.h"

#include <utility>

namespace tamberly::vad {

SmoothedVad::SmoothedVad(std::unique_ptr<VoiceActivityDetector> inner, SmoothingConfig config)
    : inner_(std::move(inner)), config_(config) {}

FrameResult SmoothedVad::process_frame(std::span<const float> frame) {
  auto inner = inner_->process_frame(frame);
  if (!inner) return inner;
  const bool non_speech = *inner == FrameActivity::NonSpeech;

  if (in_speech_) {
    if (!non_speech) {
      hangover_left_ = config_.hangover_frames;
      return FrameActivity::Speech;
    }
    // With 15 frames of hangover, the 16th non-speech frame in a row is the first that answers
    // non-speech.
    if (hangover_left_ > 0) {
      --hangover_left_;
      return FrameActivity::Speech;
    }
    in_speech_ = false;
    speech_run_ = 0;
    return FrameActivity::NonSpeech;
  }

  if (non_speech) {
    speech_run_ = 0;
    return FrameActivity::NonSpeech;
  }
  ++speech_run_;
  // With a start of 2, the first speech frame still answers non-speech and the second starts
  // speech.
  if (speech_run_ < config_.speech_start_frames) return FrameActivity::NonSpeech;
  in_speech_ = true;
  hangover_left_ = config_.hangover_frames;
  return FrameActivity::Speech;
}

void SmoothedVad::reset() {
  inner_->reset();
  speech_run_ = 0;
  hangover_left_ = 0;
  in_speech_ = false;
}

}  // namespace tamberly::vad
