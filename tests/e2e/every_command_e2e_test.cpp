// Every command of the registry, sent with valid arguments through build/tamberly-cmd on the data
// folder of the running program, answers with its own behaviour: none says it is not available.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "tamberly_program.h"
#include "test_env.h"

namespace tamberly {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TamberlyProgram;

// Nothing listens here: a command that goes to the network fails at once instead of leaving the machine.
constexpr const char* kNowhere = "http://127.0.0.1:9";
constexpr const char* kUnknownId = "00000000-0000-4000-8000-000000000000";

const std::vector<std::pair<std::string, std::string>> kNoNetwork = {{"TAMBERLY_OPENAI_BASE_URL", kNowhere},
                                                                     {"http_proxy", kNowhere},
                                                                     {"https_proxy", kNowhere},
                                                                     {"HTTPS_PROXY", kNowhere},
                                                                     {"ALL_PROXY", kNowhere},
                                                                     {"NO_PROXY", ""},
                                                                     {"no_proxy", ""}};

// Valid arguments (camelCase keys, as the web interface sends them) of every command. Commands
// that change the program's state broadly (restart, autostart) come last, in the order listed here.
std::vector<std::pair<std::string, json>> valid_calls(const json& category) {
  return {
      {"get_app_version", json::object()},
      {"list_audio_devices", json::object()},
      {"get_recording_state", json::object()},
      {"get_settings", json::object()},
      {"update_setting", {{"key", "language"}, {"value", "\"en\""}}},
      {"validate_api_key", {{"key", "sk-not-a-real-key-0123456789"}}},
      {"set_api_key", {{"key", "sk-every-command-0123456789"}}},
      {"get_api_key_exists", json::object()},
      {"get_api_key", json::object()},
      {"delete_api_key", json::object()},
      {"validate_gemini_api_key", {{"key", ""}}},  // refused before any request: Gemini has no local address
      {"set_gemini_api_key", {{"key", "AIza-every-command-0123456789"}}},
      {"get_gemini_api_key_exists", json::object()},
      {"get_gemini_api_key", json::object()},
      {"delete_gemini_api_key", json::object()},
      {"update_tray_language", {{"language", "en"}}},
      {"rebuild_tray_menu", json::object()},
      {"toggle_recording", json::object()},
      {"show_widget_context_menu", json::object()},
      {"save_widget_position", {{"x", 100}, {"y", 200}}},
      {"set_widget_visible", {{"visible", false}}},
      {"list_models", json::object()},
      {"download_model", {{"modelId", "no-such-model"}}},
      {"cancel_model_download", json::object()},
      {"delete_model", {{"modelId", "no-such-model"}}},
      {"detect_gpu", json::object()},
      {"get_model_status", json::object()},
      {"get_history", {{"offset", 0}, {"limit", 20}}},
      {"search_history", {{"query", "a.b"}, {"offset", 0}, {"limit", 20}}},
      {"delete_history_entry", {{"id", kUnknownId}}},
      {"ollama_get_status", json::object()},
      {"ollama_download_binary", json::object()},
      {"ollama_pull_model", {{"modelName", "qwen2.5:0.5b"}}},
      {"ollama_cancel_operation", json::object()},
      {"list_dictionary", json::object()},
      {"add_dictionary_entry", {{"reading", "たんばりー"}, {"display", "Tamberly"}}},
      {"delete_dictionary_entry", {{"id", kUnknownId}}},
      {"import_dictionary_csv", {{"csvContent", "reading,display\nかんま,\"a, b\"\n"}, {"mode", "overwrite"}}},
      {"export_dictionary_csv", json::object()},
      {"clear_dictionary", json::object()},
      {"list_rules", json::object()},
      {"add_rule", {{"content", "敬体で書く"}}},
      {"delete_rule", {{"id", kUnknownId}}},
      {"clear_rules", json::object()},
      {"list_format_categories", json::object()},
      {"add_format_category",
       {{"name", "Notes"},
        {"processPatterns", {"gedit"}},
        {"browserKeywords", json::array()},
        {"formatPrompt", "短く"}}},
      {"update_format_category", {{"category", category}}},
      {"delete_format_category", {{"id", kUnknownId}}},
      {"reorder_format_categories", {{"orderedIds", {category["id"]}}}},
      {"get_running_processes", json::object()},
      {"get_browser_window_titles", json::object()},
      {"save_text_file",
       {{"defaultName", "Tamberly_rules.csv"},
        {"content", "a\n"},
        {"filterName", "CSV"},
        {"filterExtensions", {"csv"}}}},
      {"get_license_text", json::object()},
      {"get_third_party_licenses", json::object()},
      {"get_hotkey_bindings", json::object()},
      {"change_hotkey_binding", {{"id", "toggle"}, {"key", "F9"}, {"modifiers", {"ctrl"}}}},
      {"reset_hotkey_binding", {{"id", "toggle"}}},
      {"suspend_hotkey_binding", {{"id", "ptt"}}},
      {"resume_hotkey_binding", {{"id", "ptt"}}},
      {"get_shortcut_status", json::object()},
      {"open_accessibility_settings", json::object()},
      {"is_cursor_over_widget_bar", json::object()},
      {"set_auto_start", {{"enabled", false}}},
      {"apply_update", json::object()},
  };
}

TEST(EveryCommandEndToEnd, EveryRegisteredCommandAnswersWithItsOwnBehaviour) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  // tamberly-cmd inherits this environment.
  for (const auto& [name, value] : kNoNetwork) ::setenv(name.c_str(), value.c_str(), 1);
  TamberlyProgram program(kNoNetwork);
  ASSERT_TRUE(program.start(60s)) << program.log();

  const json categories = program.command("list_format_categories");
  ASSERT_TRUE(categories.value("ok", false)) << categories.dump();
  ASSERT_FALSE(categories["value"].empty()) << "the shipped categories are seeded";
  const auto calls = valid_calls(categories["value"][0]);

  std::ifstream registry_file(testing::build_dir() / "command_registry.json");
  const json registry = json::parse(registry_file);
  std::set<std::string> registered;
  for (const auto& command : registry["commands"]) registered.insert(command["name"].get<std::string>());
  std::set<std::string> called;
  for (const auto& [name, arguments] : calls) called.insert(name);
  EXPECT_EQ(called, registered) << "every command has a row of valid arguments here";

  for (const auto& [name, arguments] : calls) {
    SCOPED_TRACE(name);
    const json envelope = program.command(name, arguments);
    ASSERT_TRUE(envelope.is_object()) << "tamberly-cmd gave no answer";
    if (envelope.value("ok", false)) continue;
    const std::string error = envelope.value("error", "");
    EXPECT_EQ(error.find("この機能はまだ利用できません"), std::string::npos) << error;
    EXPECT_NE(error, "Command " + name + " not found");
    EXPECT_FALSE(error.starts_with("invalid args")) << error;
  }
}

}  // namespace
}  // namespace tamberly
