/*
 * Merges a format category's overrides into the user settings field by field, giving the
 * configuration one dictation runs with.
 */
#include "coordinator/pipeline_config.h"

namespace tamberly::coordinator {

PipelineConfig resolve_pipeline_config(const models::Settings& settings,
                                       const std::optional<models::CategoryOverrides>& overrides) {
  // With no overrides, a default-constructed CategoryOverrides lets the same value_or calls serve
  // both cases; it lives on this frame and is only read before the return.
  const models::CategoryOverrides none;
  const models::CategoryOverrides& o = overrides ? *overrides : none;
  // value_or tests presence, not content, so an override that holds the empty text still replaces
  // the setting.
  return PipelineConfig{
      .transcription_mode = o.transcription_mode.value_or(settings.transcription_mode),
      .online_model = o.online_model.value_or(settings.online_model),
      .offline_model = o.offline_model.value_or(settings.offline_model),
      .translation_mode = o.translation_mode.value_or(settings.translation_mode),
      .online_translation_model = o.online_translation_model.value_or(settings.online_translation_model),
      .offline_translation_model = o.offline_translation_model.value_or(settings.offline_translation_model),
      .output_language = o.output_language.value_or(settings.output_language),
      .translation_enabled = o.translation_enabled.value_or(settings.translation_enabled),
  };
}

}  // namespace tamberly::coordinator
