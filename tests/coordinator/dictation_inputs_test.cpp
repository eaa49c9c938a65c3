// What a dictation reads besides its audio: read at the start, read again at the stop only where the
// database changed meanwhile, and never again once the recording has stopped.
#include "coordinator/dictation_inputs.h"

#include <nlohmann/json.hpp>

#include "db/dictionary_repo.h"
#include "dictation_fixture.h"

namespace tamberly::coordinator::testing {
namespace {

// Reuses the whole-dictation fixture unchanged and only groups these tests under their own suite
// name.
class DictationInputsFlow : public DictationTest {};

// Settings are written before the dictation. The pipeline is hung so that processing is still
// pending when the settings and the key change, and it is released only after those changes.
TEST_F(DictationInputsFlow, NothingWrittenAfterTheStopReachesTheDictationAndTheKeyringIsNotAskedAgain) {
  set("language", R"("en")");
  set("paste_method", R"("ctrl_shift_v")");
  set("auto_submit_key", R"("enter")");
  pipeline->answer_text("本文");
  // Every pipeline run now blocks until release(), so the writes below land after the stop but
  // before the pipeline has produced its answer.
  pipeline->hang();

  dictate(16000);
  // Snapshot of the secret reads taken after the stop. Any later read of a key would raise the
  // count above it.
  const int reads_at_the_stop = secrets->reads();
  EXPECT_GT(reads_at_the_stop, 0);  // the start read the OpenAI key
  // The user changes the settings and the key while the dictation is processed.
  set("language", R"("ja")");
  set("paste_method", R"("direct")");
  set("auto_submit_key", "null");
  // The key changes while the run is blocked. The assertions below expect the dictation to still
  // carry the old "sk-test".
  secrets->put("openai-api-key", "sk-changed");
  pipeline->release();
  wait_for_idle();

  // An unchanged read count shows that the secret store was not touched between the stop and the
  // end of processing.
  EXPECT_EQ(secrets->reads(), reads_at_the_stop);
  ASSERT_EQ(pipeline->calls().size(), 1u);
  const DictationInputs& inputs = pipeline->calls()[0].inputs;
  EXPECT_EQ(inputs.settings.language, "en");
  EXPECT_EQ(inputs.api_keys.openai, "sk-test");
  const auto requests = output->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The output request carries the paste method and auto-submit key read before the stop, not the
  // "direct" and null written afterwards.
  EXPECT_EQ(requests[0].paste_method, "ctrl_shift_v");
  EXPECT_EQ(requests[0].auto_submit_key, "enter");
}

TEST_F(DictationInputsFlow, WhatIsWrittenWhileTheUserSpeaksIsReadAtTheStop) {
  pipeline->answer_text("本文");
  capture.record_samples(16000);
  deliver(CoordinatorCommand::StartRecording);
  // Taken after StartRecording was handled, so the count already includes the start's read of the
  // OpenAI key.
  const int reads_at_the_start = secrets->reads();
  set("paste_method", R"("direct")");
  set("translation_enabled", "true");
  set("online_translation_model", R"("gemini-2.5-flash")");
  {
    // Written under the database lock between start and stop, the way the app's own writes would
    // arrive while the user speaks.
    auto guard = database->lock();
    ASSERT_TRUE(db::insert_dictionary_entry(*guard, "てんばりー", "Tamberly"));
  }
  secrets->put("gemini-api-key", "AIza-spoken");
  deliver(CoordinatorCommand::StopRecording);
  wait_for_idle();

  // Only the key the new configuration needs was read at the stop; the OpenAI key was kept.
  EXPECT_EQ(secrets->reads(), reads_at_the_start + 1);
  ASSERT_EQ(pipeline->calls().size(), 1u);
  const DictationInputs& inputs = pipeline->calls()[0].inputs;
  // Turning on a Gemini translation during the recording makes the Gemini key needed, so it is
  // read at the stop. The OpenAI key keeps the value read at the start.
  EXPECT_EQ(inputs.api_keys.gemini, "AIza-spoken");
  EXPECT_EQ(inputs.api_keys.openai, "sk-test");
  // The entry inserted during the recording is present, so the dictionary was also read again at
  // the stop.
  ASSERT_TRUE(inputs.dictionary);
  ASSERT_EQ(inputs.dictionary->size(), 1u);
  EXPECT_EQ(inputs.dictionary->front().display, "Tamberly");
  ASSERT_EQ(output->requests().size(), 1u);
  EXPECT_EQ(output->requests()[0].paste_method, "direct");
}

// Offline transcription with a Gemini translation needs a Gemini key that was never stored. The
// recording still starts and is processed, and the missing key travels in the inputs as an error.
TEST_F(DictationInputsFlow, AMissingChatModelKeyDoesNotRefuseTheStartItIsLeftToTheStepThatNeedsIt) {
  set("transcription_mode", R"("offline")");
  put_model_file("ggml-tiny.bin");
  set("offline_model", R"("whisper-tiny")");
  set("translation_enabled", "true");
  set("online_translation_model", R"("gemini-2.5-flash")");
  pipeline->answer_text("本文");

  dictate(16000);
  wait_for_idle();

  ASSERT_EQ(pipeline->calls().size(), 1u);
  const DictationInputs& inputs = pipeline->calls()[0].inputs;
  // The Gemini slot holds an error instead of a key, and the error's message is the text a step
  // gets when it needs the key.
  ASSERT_FALSE(inputs.api_keys.gemini);
  EXPECT_EQ(inputs.api_keys.gemini.error().message(), "APIキーが未設定です");
}

// needed_keys decides, from settings and categories alone, which API keys a dictation may need.
// Each row edits a default Settings and an empty category list, and expects one flag for OpenAI
// and one for Gemini.
TEST(DictationNeededKeys, FollowTheModelsTheSettingsAndCategoriesCanUse) {
  struct Case {
    const char* name;
    std::function<void(models::Settings&, std::vector<models::FormatCategory>&)> configure;
    bool openai;
    bool gemini;
  };
  // Turns both transcription and output-rules offline, so any key a row still needs comes from
  // translation or from a category.
  const auto offline_everything = [](models::Settings& settings) {
    settings.transcription_mode = "offline";
    settings.output_rules_mode = "offline";
  };
  const Case cases[] = {
      {"the defaults: online transcription and formatting", [](auto&, auto&) {}, true, false},
      {"all offline", [&](auto& settings, auto&) { offline_everything(settings); }, false, false},
      {"offline with a Gemini translation",
       [&](auto& settings, auto&) {
         offline_everything(settings);
         settings.translation_enabled = true;
         settings.online_translation_model = "gemini-2.5-flash";
       },
       false, true},
      {"a Gemini translation that is off",
       [&](auto& settings, auto&) {
         // translation_enabled stays false here, so a Gemini model name on its own does not make
         // the key needed.
         offline_everything(settings);
         settings.online_translation_model = "gemini-2.5-flash";
       },
       false, false},
      {"offline translation of a Gemini model name",
       [&](auto& settings, auto&) {
         offline_everything(settings);
         settings.translation_enabled = true;
         // With translation set to offline, the Gemini online_translation_model is not used, so no
         // Gemini key is needed.
         settings.translation_mode = "offline";
         settings.online_translation_model = "gemini-2.5-flash";
       },
       false, false},
      {"Gemini formatting", [](auto& settings, auto&) { settings.output_rules_model = "gemini-2.5-flash"; }, true,
       true},
      {"a category that transcribes online",
       [&](auto& settings, auto& categories) {
         offline_everything(settings);
         models::CategoryOverrides overrides;
         // One category's override is enough to need the OpenAI key, even when the user's own
         // settings are all offline.
         overrides.transcription_mode = "online";
         categories.push_back(models::FormatCategory{.id = "chat", .overrides = overrides});
       },
       true, false},
      {"a category that translates with Gemini",
       [&](auto& settings, auto& categories) {
         offline_everything(settings);
         models::CategoryOverrides overrides;
         overrides.translation_enabled = true;
         overrides.online_translation_model = "gemini-2.5-pro";
         categories.push_back(models::FormatCategory{.id = "mail", .overrides = overrides});
       },
       false, true},
  };
  // Each row starts from fresh default settings and an empty category list, so no row's edits
  // reach the next one.
  for (const auto& row : cases) {
    models::Settings settings;
    std::vector<models::FormatCategory> categories;
    row.configure(settings, categories);
    const NeededKeys needed = needed_keys(settings, categories);
    EXPECT_EQ(needed.openai, row.openai) << row.name;
    EXPECT_EQ(needed.gemini, row.gemini) << row.name;
  }
}

}  // namespace
}  // namespace tamberly::coordinator::testing
