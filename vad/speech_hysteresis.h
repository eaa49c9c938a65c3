// Speech/non-speech decision over speech probabilities with two thresholds, so a probability
// wavering around one threshold does not flip the decision frame by frame.
#pragma once

#include "vad/voice_activity_detector.h"

namespace tamberly::vad {

struct HysteresisThresholds {
  // Speech starts above this probability ...
  float positive = 0.3f;
  // ... and ends below this one.
  float negative = 0.15f;
};

class SpeechHysteresis {
 public:
  explicit SpeechHysteresis(HysteresisThresholds thresholds = {}) : thresholds_(thresholds) {}

  FrameActivity decide(float speech_probability) {
    if (in_speech_) {
      if (speech_probability < thresholds_.negative) {
        in_speech_ = false;
        return FrameActivity::NonSpeech;
      }
      return FrameActivity::Speech;
    }
    if (speech_probability > thresholds_.positive) {
      in_speech_ = true;
      return FrameActivity::Speech;
    }
    return FrameActivity::NonSpeech;
  }

  void reset() { in_speech_ = false; }
  bool in_speech() const { return in_speech_; }

 private:
  HysteresisThresholds thresholds_;
  bool in_speech_ = false;
};

}  // namespace tamberly::vad
