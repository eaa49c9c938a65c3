/*
 * Checks the command registry against a hand-written table of the commands the web interface
 * calls, position by position: name, camelCase wire keys, sync or async mode, and result kind. It
 * then checks argument, result and managed-state types, the record types reached from all
 * commands, the snake-to-camel naming helpers, and the JSON form of the registry. The table, the
 * fixed counts and the JSON indexes must change together with the registry, since adding, removing
 * or moving a command breaks the comparison. TypeCollection is also tested alone with a type that
 * refers to itself, to show that a record is defined once even when it is reached while still
 * being defined.
 */
#include "commands/command_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tamberly::commands {
namespace {

// The command table as the web interface knows it: name, wire keys, mode, result kind.
struct Expected {
  const char* name;
  // Wire keys in argument order, in the camelCase form sent over the boundary, not the C++
  // argument names.
  std::vector<std::string> keys;
  CommandMode mode;
  ResultKind result;
};

// One-letter aliases keep each table row on one line.
constexpr auto S = CommandMode::Sync;
constexpr auto A = CommandMode::Async;
constexpr auto V = ResultKind::ValueOrError;
constexpr auto B = ResultKind::BareValue;
constexpr auto N = ResultKind::None;

const std::vector<Expected>& expected_commands() {
  // Built once on first use and shared by every test that calls this function.
  static const std::vector<Expected> table = {
      {"get_app_version", {}, S, V},
      {"list_audio_devices", {}, A, V},
      {"get_recording_state", {}, A, V},
      {"get_settings", {}, A, V},
      {"update_setting", {"key", "value"}, A, V},
      {"validate_api_key", {"key"}, A, V},
      {"set_api_key", {"key"}, S, V},
      {"get_api_key_exists", {}, S, B},
      {"get_api_key", {}, S, V},
      {"delete_api_key", {}, S, V},
      {"validate_gemini_api_key", {"key"}, A, V},
      {"set_gemini_api_key", {"key"}, S, V},
      {"get_gemini_api_key_exists", {}, S, B},
      {"get_gemini_api_key", {}, S, V},
      {"delete_gemini_api_key", {}, S, V},
      {"update_tray_language", {"language"}, S, N},
      {"rebuild_tray_menu", {}, S, N},
      {"set_auto_start", {"enabled"}, A, V},
      {"toggle_recording", {}, A, V},
      {"show_widget_context_menu", {}, A, V},
      {"save_widget_position", {"x", "y"}, S, N},
      {"set_widget_visible", {"visible"}, S, N},
      {"list_models", {}, A, V},
      {"download_model", {"modelId"}, A, V},
      {"cancel_model_download", {}, A, V},
      {"delete_model", {"modelId"}, A, V},
      {"detect_gpu", {}, S, V},
      {"get_model_status", {}, S, V},
      {"get_history", {"offset", "limit"}, A, V},
      {"search_history", {"query", "offset", "limit"}, A, V},
      {"delete_history_entry", {"id"}, A, V},
      {"ollama_get_status", {}, A, V},
      {"ollama_download_binary", {}, A, V},
      {"ollama_pull_model", {"modelName"}, A, V},
      {"ollama_cancel_operation", {}, A, V},
      {"list_dictionary", {}, A, V},
      {"add_dictionary_entry", {"reading", "display"}, A, V},
      {"delete_dictionary_entry", {"id"}, A, V},
      {"clear_dictionary", {}, A, V},
      {"import_dictionary_csv", {"csvContent", "mode"}, A, V},
      {"export_dictionary_csv", {}, A, V},
      {"list_rules", {}, A, V},
      {"add_rule", {"content"}, A, V},
      {"delete_rule", {"id"}, A, V},
      {"clear_rules", {}, A, V},
      {"list_format_categories", {}, A, V},
      {"add_format_category", {"name", "processPatterns", "browserKeywords", "formatPrompt"}, A, V},
      {"update_format_category", {"category"}, A, V},
      {"delete_format_category", {"id"}, A, V},
      {"reorder_format_categories", {"orderedIds"}, A, V},
      {"get_running_processes", {}, S, V},
      {"get_browser_window_titles", {}, S, V},
      {"save_text_file", {"defaultName", "content", "filterName", "filterExtensions"}, A, V},
      {"get_license_text", {}, S, V},
      {"get_third_party_licenses", {}, S, V},
      {"get_hotkey_bindings", {}, A, V},
      {"change_hotkey_binding", {"id", "key", "modifiers"}, A, V},
      {"reset_hotkey_binding", {"id"}, A, V},
      {"suspend_hotkey_binding", {"id"}, S, V},
      {"resume_hotkey_binding", {"id"}, S, V},
      {"get_shortcut_status", {}, S, V},
      {"open_accessibility_settings", {}, S, V},
      {"is_cursor_over_widget_bar", {}, S, B},
      {"apply_update", {}, A, V},
  };
  return table;
}

// Throws instead of returning null, so a missing command fails the test with its name rather than
// crashing on a null dereference.
const CommandEntry& entry(const CommandRegistry& registry, std::string_view name) {
  const CommandEntry* found = registry.find(name);
  if (found == nullptr) throw std::runtime_error("no command " + std::string(name));
  return *found;
}

TEST(CommandRegistry, ListsTheSixtyFourCommandsInTheirOrderWithKeysModesAndResultKinds) {
  const CommandRegistry registry;
  const auto& commands = registry.commands();
  const auto& expected = expected_commands();
  // Both sizes are asserted first so that indexing expected[i] inside the loop stays in range.
  ASSERT_EQ(commands.size(), 64u);
  ASSERT_EQ(expected.size(), 64u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const CommandEntry& command = commands[i];
    // Adds the command's name to every failure reported in this iteration.
    SCOPED_TRACE(command.name);
    EXPECT_EQ(command.name, expected[i].name) << "position " << i;
    std::vector<std::string> keys;
    for (const auto& argument : command.arguments) keys.push_back(argument.key());
    EXPECT_EQ(keys, expected[i].keys);
    EXPECT_EQ(command.mode, expected[i].mode);
    EXPECT_EQ(command.result_kind, expected[i].result);
    EXPECT_FALSE(command.docs.empty());
    names.insert(command.name);
  }
  // 64 distinct names among 64 commands means no name repeats.
  EXPECT_EQ(names.size(), 64u) << "names are unique";

  std::size_t sync = 0;
  std::size_t bare = 0;
  std::size_t none = 0;
  for (const auto& command : commands) {
    // Each bool adds 1 or 0. From the table, 24 commands are sync, 3 return a bare value (the two
    // key-exists checks and is_cursor_over_widget_bar), and 4 return nothing (the two tray and two
    // widget setters).
    sync += command.mode == CommandMode::Sync;
    bare += command.result_kind == ResultKind::BareValue;
    none += command.result_kind == ResultKind::None;
  }
  EXPECT_EQ(sync, 24u);
  EXPECT_EQ(bare, 3u);
  EXPECT_EQ(none, 4u);
}

TEST(CommandRegistry, DeclaresArgumentTypesResultTypesAndManagedStates) {
  const CommandRegistry registry;
  const WireType text = WireType::text();
  const WireType text_list = WireType::list(text);

  const auto& search = entry(registry, "search_history");
  // search_history takes query as text, then offset as u64, and returns the HistoryPage record.
  ASSERT_EQ(search.arguments.size(), 3u);
  EXPECT_EQ(search.arguments[0].type, text);
  EXPECT_EQ(search.arguments[1].type, WireType::u64());
  EXPECT_EQ(search.result_type, WireType::record_named("HistoryPage"));

  const auto& add_category = entry(registry, "add_format_category");
  // The argument name stays snake_case ("process_patterns"); only its wire key is camelCase.
  EXPECT_EQ(add_category.arguments[1].name, "process_patterns");
  EXPECT_EQ(add_category.arguments[1].type, text_list);
  EXPECT_EQ(add_category.result_type, WireType::record_named("FormatCategory"));
  const auto& update_category = entry(registry, "update_format_category");
  ASSERT_EQ(update_category.arguments.size(), 1u);
  EXPECT_EQ(update_category.arguments[0].type, WireType::record_named("FormatCategory"));

  EXPECT_EQ(entry(registry, "get_hotkey_bindings").result_type,
            WireType::map_of(WireType::record_named("HotkeyBinding")));
  EXPECT_EQ(entry(registry, "get_hotkey_bindings").result_type.describe(), "map of text to HotkeyBinding");
  EXPECT_EQ(entry(registry, "save_widget_position").arguments[0].type, WireType::i32());
  EXPECT_EQ(entry(registry, "rebuild_tray_menu").result_type, WireType::unit());
  EXPECT_EQ(entry(registry, "list_audio_devices").result_type.describe(), "list of AudioDevice");
  EXPECT_EQ(entry(registry, "detect_gpu").result_type, WireType::record_named("GpuInfo"));

  // Managed states are no arguments; their keys only name them in errors.
  for (const char* name : {"get_settings", "list_models", "get_shortcut_status"}) {
    EXPECT_TRUE(entry(registry, name).arguments.empty()) << name;
    EXPECT_EQ(entry(registry, name).states.size(), 1u) << name;
  }
  // State keys here are camelCase, while states[].type below holds the type name.
  EXPECT_EQ(entry(registry, "list_models").states[0].key(), "modelManager");
  EXPECT_EQ(entry(registry, "get_model_status").states[0].key(), "offlineEngine");
  const auto& change = entry(registry, "change_hotkey_binding");
  ASSERT_EQ(change.states.size(), 2u);
  // The managed states are listed in declaration order: Database, then ActiveHotkeys.
  EXPECT_EQ(change.states[0].type, "Database");
  EXPECT_EQ(change.states[1].type, "ActiveHotkeys");
  // Of these two commands, only update_setting receives the app handle.
  EXPECT_TRUE(entry(registry, "update_setting").takes_app_handle);
  EXPECT_FALSE(entry(registry, "get_settings").takes_app_handle);
}

TEST(CommandRegistry, CollectsEachOfTheEighteenRecordTypesOnceOrderedByName) {
  const CommandRegistry registry;
  std::vector<std::string> names;
  // types() lists the types by name; first_reached() lists them in the order the commands first
  // reach them, and a type reached from several commands is entered only once.
  for (const RecordType* type : registry.types().types()) names.push_back(type->name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"AudioDevice", "BindingResponse", "CategoryOverrides", "EngineType",
                                      "FallbackReason", "FormatCategory", "GpuInfo", "HistoryEntry", "HistoryPage",
                                      "HotkeyBinding", "ModelInfo", "ModelStatus", "OllamaStatus", "PromptRule",
                                      "RecordingState", "Settings", "ShortcutStatus", "UserDictionaryEntry"}));
  // Reached from several commands (HistoryPage, FormatCategory, ...), entered once, in this order.
  EXPECT_EQ(registry.types().first_reached(),
            (std::vector<std::string>{"AudioDevice", "RecordingState", "Settings", "ModelInfo", "EngineType", "GpuInfo",
                                      "ModelStatus", "HistoryPage", "HistoryEntry", "OllamaStatus",
                                      "UserDictionaryEntry", "PromptRule", "FormatCategory", "CategoryOverrides",
                                      "HotkeyBinding", "BindingResponse", "ShortcutStatus", "FallbackReason"}));
  for (const RecordType* type : registry.types().types()) {
    EXPECT_FALSE(type->doc.empty()) << type->name;
    EXPECT_FALSE(type->module.empty()) << type->name;
    EXPECT_NE(type->identity, 0u) << type->name;
    // Differing emptiness means exactly one of fields and variants is filled: a record has fields,
    // an enumeration has variants.
    EXPECT_NE(type->fields.empty(), type->variants.empty()) << type->name << " is a record or an enumeration";
  }
  const RecordType* settings = registry.types().find("Settings");
  ASSERT_NE(settings, nullptr);
  // Settings fields keep declaration order, so these index checks catch a field added or moved;
  // index 35 is silenceThresholdSec as u32.
  ASSERT_EQ(settings->fields.size(), 50u);
  EXPECT_EQ(settings->fields.front().key, "language");
  EXPECT_EQ(settings->fields[40].key, "outputRulesEnabled");
  EXPECT_EQ(settings->fields.back().key, "translationPrompts");
  EXPECT_EQ(settings->fields[35].type, WireType::u32()) << "silenceThresholdSec";
}

TEST(CommandRegistry, ATypeThatLeadsBackToItselfIsDefinedOnce) {
  // The counter is static so the capture-less lambda can use it, and it is reset so that repeated
  // runs start from zero.
  static int definitions = 0;
  definitions = 0;
  // The resolver defines only "Node" and reaches "Node" again while building it. reach must return
  // the named reference at that point instead of calling the resolver again, and that is why
  // definitions ends at 1 after two reaches.
  TypeCollection types([](std::string_view name, TypeCollection& collection) -> std::optional<RecordType> {
    if (name != "Node") return std::nullopt;
    ++definitions;
    RecordType node{.name = "Node", .doc = "node", .module = "test"};
    node.fields.push_back({"next", WireType::optional(collection.reach("Node")), ""});
    return node;
  });
  EXPECT_EQ(types.reach("Node"), WireType::record_named("Node"));
  EXPECT_EQ(types.reach("Node"), WireType::record_named("Node"));
  EXPECT_EQ(definitions, 1);
  ASSERT_NE(types.find("Node"), nullptr);
  EXPECT_EQ(types.find("Node")->fields[0].type.describe(), "optional Node");
  // A name the resolver does not know raises logic_error rather than becoming an empty type.
  EXPECT_THROW(types.reach("Unknown"), std::logic_error);
}

TEST(CommandRegistry, WireKeysAndBindingNamesAreTheCamelCaseForms) {
  // An underscore followed by a letter is dropped and the letter is upper-cased; "a_1" and
  // "trailing_" show that an underscore before a digit or at the end is kept.
  const std::pair<const char*, const char*> cases[] = {{"model_id", "modelId"},
                                                       {"csv_content", "csvContent"},
                                                       {"ordered_ids", "orderedIds"},
                                                       {"filter_extensions", "filterExtensions"},
                                                       {"key", "key"},
                                                       {"x", "x"},
                                                       {"a_1", "a_1"},
                                                       {"trailing_", "trailing_"}};
  for (const auto& [snake, camel] : cases) EXPECT_EQ(wire_key(snake), camel) << snake;
  EXPECT_EQ(binding_name("get_app_version"), "getAppVersion");
  EXPECT_EQ(binding_name("is_cursor_over_widget_bar"), "isCursorOverWidgetBar");
}

TEST(CommandRegistry, WritesItselfAsJsonForTheInterfaceChecks) {
  const CommandRegistry registry;
  const auto json = registry_to_json(registry);
  ASSERT_EQ(json["commands"].size(), 64u);
  // Index 29 is search_history's position in the table, and index 7 below is get_api_key_exists,
  // one of the bare-value commands.
  const auto& search = json["commands"][29];
  EXPECT_EQ(search["name"], "search_history");
  EXPECT_EQ(search["binding"], "searchHistory");
  // dump() is compared as text, so the order of the keys inside each JSON object is part of the
  // checked form.
  EXPECT_EQ(search["arguments"][0].dump(), R"({"name":"query","key":"query","type":{"kind":"text"}})");
  EXPECT_EQ(search["result"].dump(), R"({"kind":"value_or_error","type":{"kind":"record","name":"HistoryPage"}})");
  EXPECT_EQ(search["mode"], "async");
  EXPECT_EQ(json["commands"][7]["result"]["kind"], "bare_value");
  EXPECT_EQ(json["types"].size(), 18u);
  // types[0] is AudioDevice because types are ordered by name; its fields keep their snake_case
  // keys as given, and types[3], EngineType, is an enumeration.
  EXPECT_EQ(json["types"][0]["fields"][1].dump(),
            R"({"key":"is_default","type":{"kind":"bool"},"doc":"デフォルトデバイスかどうか"})");
  EXPECT_EQ(json["types"][3]["kind"], "enumeration");
}

}  // namespace
}  // namespace tamberly::commands
