/*
 * These tests cover resolve_pipeline_config, which merges the user's settings with optional
 * per-category overrides into a PipelineConfig. The config has eight fields in this order:
 * transcription mode, online model, offline model, translation mode, online translation model,
 * offline translation model, output language and translation enabled. Each override that is
 * present replaces its setting whatever its value, and absent ones leave the setting in place.
 */
#include "coordinator/pipeline_config.h"

#include <gtest/gtest.h>

namespace tamberly::coordinator {
namespace {

// Every field holds a distinct value, so each slot of an expected config can be traced to its
// setting or to an override.
models::Settings user_settings() {
  models::Settings settings;
  settings.transcription_mode = "online";
  settings.online_model = "whisper-1";
  settings.offline_model = "whisper-base";
  settings.translation_mode = "online";
  settings.online_translation_model = "gpt-4.1-mini";
  settings.offline_translation_model = "translategemma";
  settings.output_language = "en";
  settings.translation_enabled = false;
  return settings;
}

TEST(PipelineConfig, WithoutOverridesEveryFieldIsTheSetting) {
  const auto config = resolve_pipeline_config(user_settings(), std::nullopt);
  EXPECT_EQ(config, (PipelineConfig{"online", "whisper-1", "whisper-base", "online", "gpt-4.1-mini", "translategemma",
                                    "en", false}));
  // An overrides object with nothing set changes nothing either.
  EXPECT_EQ(resolve_pipeline_config(user_settings(), models::CategoryOverrides{}), config);
}

// The first overrides set three pipeline fields plus an empty output language, which replaces
// "en". They also set an icon, which is not part of PipelineConfig. The second set covers the
// other five fields; its false translation_enabled beats a true setting, so false is not treated
// as absent.
TEST(PipelineConfig, PresentOverridesWinFieldByFieldEvenWhenEmpty) {
  models::CategoryOverrides overrides;
  overrides.transcription_mode = "offline";
  overrides.offline_model = "kotoba-whisper-v2";
  overrides.translation_enabled = true;
  overrides.output_language = "";  // present but empty is used as it is
  overrides.icon = "mail";

  const auto config = resolve_pipeline_config(user_settings(), overrides);

  EXPECT_EQ(config, (PipelineConfig{"offline", "whisper-1", "kotoba-whisper-v2", "online", "gpt-4.1-mini",
                                    "translategemma", "", true}));

  models::CategoryOverrides rest;
  rest.online_model = "gpt-4o-transcribe";
  rest.translation_mode = "offline";
  rest.online_translation_model = "gemini-2.5-flash";
  rest.offline_translation_model = "gemma4:e4b";
  rest.translation_enabled = false;
  auto settings = user_settings();
  settings.translation_enabled = true;
  EXPECT_EQ(resolve_pipeline_config(settings, rest),
            (PipelineConfig{"online", "gpt-4o-transcribe", "whisper-base", "offline", "gemini-2.5-flash", "gemma4:e4b",
                            "en", false}));
}

}  // namespace
}  // namespace tamberly::coordinator
