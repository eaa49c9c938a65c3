// whisper.cpp as installed by the setup script: the static CPU build loads a ggml model of the real
// format and runs a full transcription.
#include "test_models.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <cmath>
#include <vector>

namespace {

TEST(DependencySmoke, WhisperCppRunsATinyGeneratedModel) {
  const auto model = tamberly::testing::tiny_whisper_model_path();
  whisper_context* context = whisper_init_from_file_with_params(model.c_str(), whisper_context_default_params());
  ASSERT_NE(context, nullptr) << model;
  EXPECT_TRUE(whisper_is_multilingual(context));

  std::vector<float> samples(16000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.2f * std::sin(0.07f * static_cast<float>(i));
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.language = "en";
  params.print_progress = false;
  EXPECT_EQ(whisper_full(context, params, samples.data(), static_cast<int>(samples.size())), 0);
  EXPECT_GE(whisper_full_n_segments(context), 0);
  whisper_free(context);
}

}  // namespace
