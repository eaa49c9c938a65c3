// The texts of one finished dictation, as the transcription pipeline hands them to the processing
// task, which stores them in the history, announces `output_text` and delivers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamberly::coordinator {

struct PipelineResult {
  // The cleaned transcript: after the hallucination filter and the dictionary replacement.
  std::string original_text;
  // The final text: the formatted text, or the format step's input (the translation, else the
  // cleaned transcript) when formatting was skipped or failed.
  std::string output_text;
  std::string transcription_language;          // the `transcription_language` setting
  std::string transcription_mode;              // after the format category's override
  std::string transcription_model;             // the offline or online model, after the override
  std::optional<std::string> translated_text;  // nothing when nothing was translated
  std::optional<std::string> output_language;  // nothing when nothing was translated
  std::uint64_t duration_ms = 0;               // the recording's duration, handed back unchanged

  friend bool operator==(const PipelineResult&, const PipelineResult&) = default;
};

}  // namespace tamberly::coordinator
