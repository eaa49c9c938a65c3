// The settings one dictation runs with: the user's settings, with the fields that the format category
// chosen for the application in front overrides replaced by the category's values.
//
// Resolved once at the start of the pipeline; the transcription, translation and history steps read
// it instead of the settings, so a category can, for example, send its dictations to an offline model
// or into another language.
#pragma once

#include "models/format_category.h"
#include "models/settings.h"

#include <optional>
#include <string>

namespace tamberly::coordinator {

struct PipelineConfig {
  std::string transcription_mode;  // "offline" transcribes offline; any other value online
  std::string online_model;
  std::string offline_model;
  std::string translation_mode;  // "offline": the local server; any other value the online models
  std::string online_translation_model;
  std::string offline_translation_model;
  std::string output_language;  // a language code
  bool translation_enabled = false;

  friend bool operator==(const PipelineConfig&, const PipelineConfig&) = default;
};

// Each field from `overrides` when present there (also when it is the empty text), else from the
// setting of the same name. No overrides: every field from the settings. The category's `icon` is no
// setting and the transcription language cannot be overridden.
PipelineConfig resolve_pipeline_config(const models::Settings& settings,
                                       const std::optional<models::CategoryOverrides>& overrides);

}  // namespace tamberly::coordinator
