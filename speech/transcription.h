// What every speech engine returns: the transcript and, when the engine produced timing, its
// timed pieces.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamberly::speech {

struct TranscriptionSegment {
  std::string text;    // as the engine produced it, not trimmed
  float start = 0.0f;  // seconds from the start of the audio
  float end = 0.0f;    // seconds from the start of the audio

  friend bool operator==(const TranscriptionSegment&, const TranscriptionSegment&) = default;
};

struct TranscriptionResult {
  std::string text;                                           // the whole transcript, UTF-8
  std::optional<std::vector<TranscriptionSegment>> segments;  // absent when the engine has no timing

  friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

}  // namespace tamberly::speech
