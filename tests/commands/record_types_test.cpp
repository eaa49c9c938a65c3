// The records the program writes hold the wire shapes the registry declares: every field present,
// in the declared order, with its declared type (optional ones as null when empty), enumerations as
// their variant strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "models/audio_device.h"
#include "models/dictionary.h"
#include "models/format_category.h"
#include "models/history.h"
#include "models/model.h"
#include "models/recording_state.h"
#include "models/rules.h"
#include "models/settings.h"
#include "shortcut/shortcut_status.h"

namespace tamberly::commands {
namespace {

using Json = nlohmann::ordered_json;

// Where `value` departs from `type` ("" when it does not).
std::string mismatch(const TypeCollection& types, const WireType& type, const Json& value, const std::string& path) {
  // Failures read as the path, then the expected shape, then the found value's dump, for example
  // "GpuInfo.vramMb: expected u32, found \"x\"". An empty string means the value matches.
  const auto fail = [&](const std::string& what) { return path + ": expected " + what + ", found " + value.dump(); };
  switch (type.kind) {
    // Scalar kinds check only the JSON type, never the range or content, so any string passes
    // Text.
    case WireType::Kind::Text: return value.is_string() ? "" : fail("text");
    case WireType::Kind::Bool: return value.is_boolean() ? "" : fail("bool");
    // I32 accepts any integer JSON number. U32 and U64 need a number stored as unsigned, so a
    // field written from a signed integer fails them even when it is positive.
    case WireType::Kind::I32: return value.is_number_integer() ? "" : fail("i32");
    case WireType::Kind::U32:
    // describe() puts the exact kind, u32 or u64, into the message.
    case WireType::Kind::U64: return value.is_number_unsigned() ? "" : fail(type.describe());
    case WireType::Kind::Unit: return value.is_null() ? "" : fail("null");
    // An empty optional must appear as null. Any other value is checked against the element type
    // under the same path.
    case WireType::Kind::Optional: return value.is_null() ? "" : mismatch(types, *type.element, value, path);
    case WireType::Kind::List:
      // Each element is checked with its index added to the path, and the first mismatch wins, as
      // in "HistoryPage.entries[1].outputLanguage". An empty list always passes.
      if (!value.is_array()) return fail("a list");
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto found = mismatch(types, *type.element, value[i], path + "[" + std::to_string(i) + "]"); !found.empty())
          return found;
      }
      return "";
    case WireType::Kind::Map:
      // Map keys are free. Only each value is checked against the element type, with ".key" added
      // to the path.
      if (!value.is_object()) return fail("a map");
      for (const auto& [key, item] : value.items()) {
        if (auto found = mismatch(types, *type.element, item, path + "." + key); !found.empty()) return found;
      }
      return "";
    case WireType::Kind::Record: {
      // An unknown record name is reported instead of passing unchecked.
      const RecordType* record = types.find(type.record);
      if (record == nullptr) return path + ": no record type " + type.record;
      // An enumeration matches only a value exactly equal to one variant's wire value, so an
      // object or a misspelt string fails.
      if (record->is_enumeration()) {
        for (const auto& variant : record->variants) {
          if (value == variant.wire) return "";
        }
        return fail("a variant string of " + record->name);
      }
      // A record must be a JSON object. Enumerations took the branch above.
      if (!value.is_object()) return fail(record->name);
      std::vector<std::string> keys;
      // ordered_json keeps insertion order, so this list is the order in which the serializer
      // wrote the keys.
      for (const auto& [key, item] : value.items()) keys.push_back(key);
      std::vector<std::string> declared;
      for (const auto& field : record->fields) declared.push_back(field.key);
      // Any missing, extra or reordered key fails the whole record before any field type is
      // checked.
      if (keys != declared) return fail("the fields of " + record->name + " in order");
      // The key lists are equal, so value[field.key] always finds a present key here. Each field
      // recurses with its key added to the path.
      for (const auto& field : record->fields) {
        if (auto found = mismatch(types, field.type, value[field.key], path + "." + field.key); !found.empty())
          return found;
      }
      return "";
    }
  }
  // Reached only for a kind outside the cases handled in the switch.
  return path + ": unknown type";
}

// Each test reads the declared wire types from one default-constructed registry.
class RecordTypes : public ::testing::Test {
 protected:
  // Checks `value` against the record type `name`.
  void expect_shape(const std::string& name, const Json& value) {
    // The path starts as the record name, so messages name the top record. The value's dump is
    // printed as well on failure.
    EXPECT_EQ(mismatch(registry.types(), WireType::record_named(name), value, name), "") << value.dump();
  }

  const CommandRegistry registry;
};

// The untranslated entry leaves translated_text and output_language empty and reuses the original
// text as output. The translated one sets both fields.
models::HistoryEntry history_entry(bool translated) {
  models::HistoryEntry entry{.id = "0b0c8f0e-6c1c-4a8e-9d3e-0c6f1d3e2a10",
                             .original_text = "こんにちは",
                             .output_text = translated ? "Hello" : "こんにちは",
                             .transcription_language = "ja",
                             .transcription_mode = "online",
                             .transcription_model = "whisper-1",
                             .duration_ms = 1500,
                             .created_at = "2026-01-02T03:04:05Z"};
  if (translated) {
    entry.translated_text = "Hello";
    entry.output_language = "en";
  }
  return entry;
}

TEST_F(RecordTypes, HistoryRecordsCarryEveryFieldAndNullForWhatWasNotTranslated) {
  // A page of one untranslated and one translated entry, with a total count of 2.
  const Json page(models::HistoryPage{{history_entry(false), history_entry(true)}, 2});
  expect_shape("HistoryPage", page);
  // contains proves the key is written at all. is_null then shows that an empty optional becomes
  // null rather than being omitted.
  EXPECT_TRUE(page["entries"][0].contains("translatedText"));
  EXPECT_TRUE(page["entries"][0]["translatedText"].is_null());
  EXPECT_TRUE(page["entries"][0]["outputLanguage"].is_null());
  EXPECT_EQ(page["entries"][1]["outputLanguage"], "en");
}

TEST_F(RecordTypes, ModelRecordsHoldTheirShapes) {
  const Json gpu_absent(models::GpuInfo{});
  expect_shape("GpuInfo", gpu_absent);
  // The exact dump pins the key names, their order and null for both empty optionals.
  EXPECT_EQ(gpu_absent.dump(), R"({"available":false,"name":null,"vramMb":null})");
  expect_shape("GpuInfo", Json(models::GpuInfo{true, "NVIDIA GeForce RTX 3060", 12282}));

  // The default status and a filled one must both fit the declared shape.
  expect_shape("ModelStatus", Json(models::ModelStatus{}));
  expect_shape("ModelStatus", Json(models::ModelStatus{"whisper-small", true, false}));

  const Json model(models::ModelInfo{.id = "sense-voice-small",
                                     .name = "SenseVoice Small",
                                     .filename = "sense-voice",
                                     .url = "https://example.invalid/sense-voice.tar.bz2",
                                     .size_mb = 228,
                                     .engine_type = models::EngineType::SenseVoice,
                                     .is_directory = true});
  expect_shape("ModelInfo", model);
  // The enumerator is written as its variant string, not as a number.
  EXPECT_EQ(model["engineType"], "sense_voice") << "an enumeration crosses as a bare string";
}

TEST_F(RecordTypes, EnumerationsCrossAsTheirVariantStrings) {
  const RecordType* recording = registry.types().find("RecordingState");
  // find returns nullptr for an undeclared name, so stop before dereferencing.
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(recording->variants.size(), 3u);
  const models::RecordingState states[] = {models::RecordingState::Idle, models::RecordingState::Recording,
                                           models::RecordingState::Processing};
  // The i-th enumerator must serialize to the i-th declared variant. Reordering either side fails
  // here.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Json(states[i]), recording->variants[i].wire);
  EXPECT_EQ(Json(models::RecordingState::Idle).dump(), R"("idle")");

  const RecordType* engine = registry.types().find("EngineType");
  ASSERT_NE(engine, nullptr);
  const models::EngineType engines[] = {models::EngineType::Whisper, models::EngineType::Parakeet,
                                        models::EngineType::SenseVoice};
  ASSERT_EQ(engine->variants.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Json(engines[i]), engine->variants[i].wire);
}

TEST_F(RecordTypes, AudioDeviceKeepsItsSnakeCaseKeys) {
  const Json device(models::AudioDevice{"USB Mic", true});
  expect_shape("AudioDevice", device);
  // These keys stay snake_case while most records use camelCase, and the dump pins that.
  EXPECT_EQ(device.dump(), R"({"name":"USB Mic","is_default":true})");
}

TEST_F(RecordTypes, FormatCategoryOverridesAreNullOrCompleteWithNullFields) {
  models::FormatCategory category{.id = "email",
                                  .name = "メール",
                                  .process_patterns = {"outlook.exe", "thunderbird"},
                                  .browser_keywords = {"Gmail"},
                                  .format_prompt = "丁寧に",
                                  .sort_order = 1,
                                  .created_at = "2026-01-02T03:04:05Z"};
  const Json without(category);
  expect_shape("FormatCategory", without);
  // Without overrides the whole field is null.
  EXPECT_TRUE(without["overrides"].is_null());

  // Only one override is set, yet the object carries every override field, with the unset ones as
  // null.
  category.overrides = models::CategoryOverrides{.translation_enabled = true};
  const Json with(category);
  expect_shape("FormatCategory", with);
  EXPECT_EQ(with["overrides"]["translationEnabled"], true);
  EXPECT_TRUE(with["overrides"]["transcriptionMode"].is_null());
}

TEST_F(RecordTypes, UserDataAndSettingsRecordsHoldTheirShapes) {
  expect_shape("UserDictionaryEntry",
               Json(models::UserDictionaryEntry{"id-1", "くらうど", "Claude", "2026-01-02T03:04:05Z"}));
  expect_shape("PromptRule", Json(models::PromptRule{"id-2", "敬体で", 3, "2026-01-02T03:04:05Z"}));
  expect_shape("HotkeyBinding", Json(models::HotkeyBinding{"Space", {"Ctrl", "Shift"}}));

  const Json defaults(models::Settings{});
  expect_shape("Settings", defaults);
  // Default settings give 50 keys. Adding or removing a setting changes this count, and the
  // declared record must change with it.
  EXPECT_EQ(defaults.size(), 50u);
  models::Settings changed;
  changed.auto_submit_key = "enter";
  changed.microphone_device_id = "USB Mic";
  expect_shape("Settings", Json(changed));
}

TEST_F(RecordTypes, HotkeyRecordsHoldTheirShapes) {
  expect_shape("BindingResponse", Json(models::BindingResponse::accepted({"Space", {"Ctrl"}})));
  expect_shape("BindingResponse", Json(models::BindingResponse::refused("修飾キーが必要です")));

  // ShortcutStatus also uses snake_case keys, such as fallback_reason.
  const Json primary(shortcut::ShortcutStatus{shortcut::HotkeyImplementation::Keyhook, true, std::nullopt, {}});
  expect_shape("ShortcutStatus", primary);
  EXPECT_TRUE(primary["fallback_reason"].is_null()) << "present and null after a successful start";
  const Json fallback(shortcut::ShortcutStatus{shortcut::HotkeyImplementation::GlobalShortcut,
                                               false,
                                               shortcut::FallbackReason::ApiFailure,
                                               {shortcut::BindingId::Toggle}});
  expect_shape("ShortcutStatus", fallback);
  EXPECT_EQ(fallback["fallback_reason"], "api_failure");

  const RecordType* reason = registry.types().find("FallbackReason");
  ASSERT_NE(reason, nullptr);
  const shortcut::FallbackReason reasons[] = {shortcut::FallbackReason::PermissionDenied,
                                              shortcut::FallbackReason::ApiFailure, shortcut::FallbackReason::Other};
  ASSERT_EQ(reason->variants.size(), 3u);
  // Reasons are compared through fallback_reason_text, the same text the record writes.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(shortcut::fallback_reason_text(reasons[i]), reason->variants[i].wire);
}

}  // namespace
}  // namespace tamberly::commands
