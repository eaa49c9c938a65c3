// Turning whisper.cpp's result segments into a TranscriptionResult. Kept apart from the engine so
// the rules (no separator between segments, trimmed transcript, centiseconds to seconds, UTF-8
// checks) can be exercised without a model.
#pragma once

#include "speech/engine_error.h"
#include "speech/transcription.h"

#include <cstdint>
#include <span>

namespace tamberly::speech {

// One segment as whisper.cpp reports it.
struct RawWhisperSegment {
  const char* text = nullptr;  // NUL-terminated; null when whisper.cpp returned none
  std::int64_t t0 = 0;         // start, hundredths of a second
  std::int64_t t1 = 0;         // end, hundredths of a second
};

// The segments in order become TranscriptionSegments with their text unchanged; the transcript is
// their texts joined without a separator, with leading and trailing Unicode white space removed.
// `segments` of the result is present even when empty. Fails with EngineError::Inference on a
// null text or a text that is not valid UTF-8.
EngineResult<TranscriptionResult> build_whisper_result(std::span<const RawWhisperSegment> segments);

}  // namespace tamberly::speech
