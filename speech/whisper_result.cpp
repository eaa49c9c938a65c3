/*
 * Checks each raw whisper.cpp segment for a null or invalid UTF-8 text and copies it into a timed
 * segment. It joins the texts into one transcript that is trimmed only at its two ends.
 */
#include "speech/whisper_result.h"

#include "core/unicode.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

namespace tamberly::speech {
namespace {

constexpr float kCentisecondsPerSecond = 100.0f;

}  // namespace

EngineResult<TranscriptionResult> build_whisper_result(std::span<const RawWhisperSegment> segments) {
  std::string transcript;
  std::vector<TranscriptionSegment> timed;
  timed.reserve(segments.size());
  for (const auto& segment : segments) {
    if (segment.text == nullptr) return std::unexpected(EngineError::Inference("Whisper returned a null pointer."));
    const std::string_view text(segment.text);
    if (const auto error = core::find_utf8_error(text)) {
      // When the error has no length, the message carries only the index.
      if (error->error_len) {
        return std::unexpected(EngineError::Inference(
            fmt::format("Invalid UTF-8 detected in a string from Whisper. Index: {}, Length: {}.", error->valid_up_to,
                        *error->error_len)));
      }
      return std::unexpected(EngineError::Inference(
          fmt::format("Invalid UTF-8 detected in a string from Whisper. Index: {}.", error->valid_up_to)));
    }
    timed.push_back(TranscriptionSegment{
        .text = std::string(text),
        .start = static_cast<float>(segment.t0) / kCentisecondsPerSecond,
        .end = static_cast<float>(segment.t1) / kCentisecondsPerSecond,
    });
    // Segments keep their leading spaces, so " Hello" and " world" join to " Hello world", which
    // is trimmed to "Hello world".
    transcript += text;
  }
  return TranscriptionResult{
      .text = std::string(core::trim_unicode_whitespace(transcript)),
      .segments = std::move(timed),
  };
}

}  // namespace tamberly::speech
