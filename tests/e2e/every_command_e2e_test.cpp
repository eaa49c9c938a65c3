// Every command of the registry, invoked in the running program's page as the interface invokes it
// (window.__host.invoke, the program started by WebKitWebDriver with --automation), does the work it
// stands for: its services are the program's own (tray, widget, hotkeys, coordinator, local server,
// pending update), none answers that it is missing, and where it is safe on the test desktop the
// work is checked where it lands (the keyring, the widget window, the models and Ollama folders, a
// hotkey pressed, a file saved through the save dialog, the autostart entry). Every outside service
// is a fake on 127.0.0.1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../db/db_test_util.h"
#include "desktop_tools.h"
#include "fake_http_server.h"
#include "services/ollama_manager.h"
#include "services/settings_service.h"
#include "tamberly_program.h"
#include "test_archive.h"
#include "test_env.h"

namespace tamberly {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::TamberlyProgram;

constexpr const char* kUnknownId = "00000000-0000-4000-8000-000000000000";
constexpr const char* kModelPath = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";
constexpr const char* kReleasePath = "/ollama/ollama/releases/download/v[0-9.]+/";

// Texts of answers that are not a command's own: a part of the program missing, an unknown command,
// arguments not taken, or no answer from the page.
constexpr const char* kNotTheCommandsOwnAnswer[] = {"state not managed", "この機能はまだ利用できません", "not found",
                                                    "invalid args", "WebDriver:"};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The fakes of every outside service the commands reach.
struct FakeServices {
  FakeServices() {
    openai.on("GET", "/v1/models", FakeResponse::json(200, {{"object", "list"}, {"data", json::array()}}));
    openai.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", ""}}));
    gemini.on("GET", "/v1beta/models", FakeResponse::json(200, {{"models", json::array()}}));
    model_hub.on("GET", kModelPath, FakeResponse::text(200, std::string(64 * 1024, 'm'), "application/octet-stream"));
    // A release whose server never comes up: the download is checked and unpacked, the start fails.
    const std::string archive = testing::make_tar_gz({{"bin/ollama", "#!/bin/sh\nexit 0\n", 0755}});
    std::string listing;
    const std::string sha256 = testing::run_command_output({"sha256sum"}, archive).out.substr(0, 64);
    for (const char* architecture : {"amd64", "arm64"}) {
      listing += sha256 + "  ./ollama-linux-" + architecture + ".tar.zst\n";
    }
    ollama_release.on_pattern("GET", std::string(kReleasePath) + "ollama-linux-[a-z0-9]+\\.tar\\.zst",
                              [archive](const testing::RecordedRequest&) {
                                return FakeResponse::text(200, archive, "application/octet-stream");
                              });
    ollama_release.on_pattern("GET", std::string(kReleasePath) + "sha256sum\\.txt",
                              [listing](const testing::RecordedRequest&) { return FakeResponse::text(200, listing); });
    // Older than any version of the program: the check finds it up to date.
    update.on("GET", "/latest.json",
              FakeResponse::json(
                  200, {{"version", "0.0.1"},
                        {"platforms",
                         {{"linux-x86_64", {{"url", update.base_url() + "/p.tar.gz"}, {"signature", "-"}}},
                          {"linux-aarch64", {{"url", update.base_url() + "/p.tar.gz"}, {"signature", "-"}}}}}}));
  }

  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"TAMBERLY_OPENAI_BASE_URL", openai.base_url()},
            {"TAMBERLY_GEMINI_BASE_URL", gemini.base_url()},
            {"TAMBERLY_MODEL_HUB_BASE_URL", model_hub.base_url()},
            {"TAMBERLY_OLLAMA_RELEASE_BASE_URL", ollama_release.base_url()},
            {"TAMBERLY_UPDATE_BASE_URL", update.base_url()}};
  }

  FakeHttpServer openai;
  FakeHttpServer gemini;
  FakeHttpServer model_hub;
  FakeHttpServer ollama_release;
  FakeHttpServer update;
};

// The geometry of an X window as xdotool reports it.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class EveryCommandEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    program_.emplace(services_.environment());
    // No sound effects (they would only add noise to the sink) and no silence detection (its model
    // would be loaded inside the first recording's start).
    for (const char* setting : {"sound_effect", "silence_auto_stop"}) {
      ASSERT_EQ(program_->command("update_setting", {{"key", setting}, {"value", "false"}}).value("ok", false), true)
          << setting;
    }
    ASSERT_TRUE(program_->start_with_automation(90s)) << program_->log();
  }

  void TearDown() override {
    if (program_) {
      EXPECT_EQ(program_->log_count("state not managed"), 0u) << program_->log();
    }
  }

  // Invokes `name` in the program's page and notes it as called. The answer must be the command's
  // own: an envelope, and no text that only says a part of the program is missing.
  json call(const std::string& name, const json& arguments = json::object()) {
    called_.insert(name);
    const json envelope = program_->invoke(name, arguments);
    EXPECT_TRUE(envelope.is_object() && envelope.contains("ok")) << name << ": " << envelope.dump();
    // A call the driver could not complete says nothing of the command: the program's log tells why.
    EXPECT_FALSE(envelope.value("error", "").starts_with("WebDriver: "))
        << name << ": " << envelope.dump() << "\nthe program's log:\n"
        << program_->log();
    if (!envelope.value("ok", false)) {
      const std::string error = envelope.value("error", "");
      for (const char* text : kNotTheCommandsOwnAnswer) {
        EXPECT_EQ(error.find(text), std::string::npos) << name << " answered: " << error;
      }
    }
    return envelope;
  }

  // The value of a call that must succeed.
  json value(const std::string& name, const json& arguments = json::object()) {
    const json envelope = call(name, arguments);
    EXPECT_TRUE(envelope.value("ok", false)) << name << ": " << envelope.dump();
    return envelope.value("value", json());
  }

  // The error text of a call that must fail.
  std::string error(const std::string& name, const json& arguments = json::object()) {
    const json envelope = call(name, arguments);
    EXPECT_FALSE(envelope.value("ok", true)) << name << ": " << envelope.dump();
    return envelope.value("error", "");
  }

  std::string recording_state() { return program_->invoke("get_recording_state").value("value", ""); }

  // How often the coordinator was asked to start a recording, started one, and failed to start one.
  struct RecordingCounts {
    std::size_t asked = 0;
    std::size_t started = 0;
    std::size_t failed = 0;
  };
  RecordingCounts recording_counts() const {
    return {program_->log_count("録音を開始します"), program_->log_count("状態遷移: Idle → Recording"),
            program_->log_count("録音開始に失敗")};
  }

  // Waits until the coordinator has taken up the start asked for since `before` and the capture has
  // started the recording (or, on a machine too busy to open the microphone within the start's time
  // limit, has failed to); `stop` ends a started recording, which must then come back to idle.
  void expect_recording_taken_up(const RecordingCounts& before, const std::function<void()>& stop) {
    ASSERT_TRUE(program_->wait_for_log("録音を開始します", before.asked + 1, 30s)) << program_->log();
    ASSERT_TRUE(testing::eventually(
        [&] {
          const RecordingCounts now = recording_counts();
          return now.started > before.started || now.failed > before.failed;
        },
        30s))
        << program_->log();
    if (recording_counts().started > before.started) {
      EXPECT_EQ(recording_state(), "recording");
      stop();
    }
    EXPECT_TRUE(testing::eventually([&] { return recording_state() == "idle"; }, 60s)) << program_->log();
  }

  // The program's visible windows named exactly `title`.
  std::vector<std::string> visible_windows(const std::string& title) const {
    const auto pid = program_->pid();
    if (!pid) return {};
    const auto found = testing::run_command_output(
        {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(*pid), "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }

  // A setting as the program stored it in its database.
  std::optional<std::string> stored_setting(std::string_view key) const {
    auto database = db::testing::open_or_fail(program_->data_dir() / "Tamberly.db");
    if (!database) return std::nullopt;
    auto guard = database->lock();
    auto stored = services::get_setting(*guard, key);
    return stored ? *stored : std::nullopt;
  }

  static std::optional<WindowGeometry> geometry(const std::string& window) {
    const auto shell = testing::run_command_output({"xdotool", "getwindowgeometry", "--shell", window});
    if (shell.status != 0) return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(shell.out);
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    return WindowGeometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
  }

  FakeServices services_;
  std::optional<TamberlyProgram> program_;
  std::set<std::string> called_;
};

TEST_F(EveryCommandEndToEnd, EveryRegisteredCommandDoesItsWorkInTheRunningProgram) {
  // ---- the program and its settings
  EXPECT_EQ(value("get_app_version"), program_->command("get_app_version")["value"]);
  const json devices = value("list_audio_devices");
  ASSERT_TRUE(devices.is_array());
  EXPECT_FALSE(devices.empty()) << "the test desktop's virtual microphone";
  EXPECT_EQ(value("get_recording_state"), "idle");
  EXPECT_TRUE(value("get_settings").contains("language"));
  EXPECT_EQ(value("update_setting", {{"key", "language"}, {"value", R"("en")"}}), nullptr);
  EXPECT_EQ(value("get_settings")["language"], "en");
  EXPECT_NE(value("get_license_text").get<std::string>(), "");
  EXPECT_NE(value("get_third_party_licenses").get<std::string>(), "");
  EXPECT_TRUE(value("detect_gpu").contains("available"));
  const json processes = value("get_running_processes");
  EXPECT_NE(std::find(processes.begin(), processes.end(), "tamberly"), processes.end()) << processes.dump();
  EXPECT_TRUE(value("get_browser_window_titles").is_array());
  EXPECT_EQ(value("open_accessibility_settings"), nullptr);

  // ---- the OpenAI key: checked at the fake service, kept in the keyring
  const std::string openai_key = "sk-every-command-0123456789";
  EXPECT_EQ(value("validate_api_key", {{"key", openai_key}}), true);
  EXPECT_EQ(services_.openai.last_request().header("Authorization"), "Bearer " + openai_key);
  EXPECT_EQ(value("set_api_key", {{"key", openai_key}}), nullptr);
  EXPECT_EQ(value("get_api_key_exists"), true);
  EXPECT_EQ(value("get_api_key"), "sk-****6789");

  // ---- a recording started and stopped by command, with the key in place
  const RecordingCounts before_command = recording_counts();
  EXPECT_EQ(value("toggle_recording"), nullptr);
  expect_recording_taken_up(before_command, [&] { EXPECT_EQ(value("toggle_recording"), nullptr); });

  // ---- hotkeys: a new toggle key starts and stops a recording as it is pressed
  EXPECT_EQ(value("get_hotkey_bindings")["toggle"]["key"], "Space");
  const json changed = value("change_hotkey_binding", {{"id", "toggle"}, {"key", "F9"}, {"modifiers", {"Ctrl"}}});
  EXPECT_EQ(changed.value("success", false), true) << changed.dump();
  EXPECT_EQ(value("get_hotkey_bindings")["toggle"]["key"], "F9");
  const RecordingCounts before_hotkey = recording_counts();
  ASSERT_TRUE(testing::press_keys("ctrl+F9"));
  expect_recording_taken_up(before_hotkey, [] { ASSERT_TRUE(testing::press_keys("ctrl+F9")); });
  EXPECT_EQ(value("suspend_hotkey_binding", {{"id", "ptt"}}), nullptr);
  EXPECT_EQ(value("resume_hotkey_binding", {{"id", "ptt"}}), nullptr);
  EXPECT_EQ(value("reset_hotkey_binding", {{"id", "toggle"}}).value("success", false), true);
  EXPECT_EQ(value("get_hotkey_bindings")["toggle"]["key"], "Space");
  EXPECT_TRUE(value("get_shortcut_status").is_object());

  EXPECT_EQ(value("delete_api_key"), nullptr);
  EXPECT_EQ(value("get_api_key_exists"), false);

  // ---- the Gemini key
  const std::string gemini_key = "AIza-every-command-0123456789";
  EXPECT_EQ(value("validate_gemini_api_key", {{"key", gemini_key}}), true);
  EXPECT_EQ(services_.gemini.last_request().path, "/v1beta/models");
  EXPECT_EQ(value("set_gemini_api_key", {{"key", gemini_key}}), nullptr);
  EXPECT_EQ(value("get_gemini_api_key_exists"), true);
  EXPECT_EQ(value("get_gemini_api_key"), "AIza****6789");
  EXPECT_EQ(value("delete_gemini_api_key"), nullptr);
  EXPECT_EQ(value("get_gemini_api_key_exists"), false);

  // ---- tray and widget
  EXPECT_EQ(value("update_tray_language", {{"language", "en"}}), nullptr);
  EXPECT_EQ(value("rebuild_tray_menu"), nullptr);
  EXPECT_EQ(value("set_widget_visible", {{"visible", true}}), nullptr);
  std::vector<std::string> widget;
  ASSERT_TRUE(testing::eventually([&] { return (widget = visible_windows("Tamberly Widget")).size() == 1; }, 30s));
  const auto bar = geometry(widget.front());
  ASSERT_TRUE(bar);
  // Stored as the corner of the widget's full form, which lies within a widget's size of the
  // corner given.
  EXPECT_EQ(value("save_widget_position", {{"x", 300}, {"y", 400}}), nullptr);
  const auto near = [](const std::optional<std::string>& stored, int given, int size) {
    return stored && std::abs(std::atoi(stored->c_str()) - given) <= size;
  };
  EXPECT_TRUE(testing::eventually(
      [&] {
        return near(stored_setting("widget_position_x"), 300, bar->width) &&
               near(stored_setting("widget_position_y"), 400, bar->height);
      },
      30s));
  ASSERT_EQ(testing::run_command({"xdotool", "mousemove", std::to_string(bar->x + bar->width / 2),
                                  std::to_string(bar->y + bar->height / 2)}),
            0);
  EXPECT_TRUE(testing::eventually([&] { return value("is_cursor_over_widget_bar") == true; }, 10s));
  // The context menu comes up at the pointer as a window of its own and holds the keyboard until
  // Escape closes it.
  const auto windows_before_menu = visible_windows(".*");
  EXPECT_EQ(value("show_widget_context_menu"), nullptr);
  std::string menu;
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (const auto& window : visible_windows(".*")) {
          if (std::find(windows_before_menu.begin(), windows_before_menu.end(), window) == windows_before_menu.end())
            menu = window;
        }
        return !menu.empty();
      },
      30s))
      << "no context menu came up";
  ASSERT_EQ(testing::run_command({"xdotool", "key", "Escape"}), 0);
  EXPECT_TRUE(testing::eventually(
      [&] {
        const auto shown = visible_windows(".*");
        return std::find(shown.begin(), shown.end(), menu) == shown.end();
      },
      30s))
      << "the context menu stayed open";
  ASSERT_EQ(testing::run_command({"xdotool", "mousemove", "5", "5"}), 0);
  EXPECT_TRUE(testing::eventually([&] { return value("is_cursor_over_widget_bar") == false; }, 10s));
  EXPECT_EQ(value("set_widget_visible", {{"visible", false}}), nullptr);
  EXPECT_TRUE(testing::eventually([&] { return visible_windows("Tamberly Widget").empty(); }, 30s));

  // ---- offline models: one downloaded from the fake hub, then deleted
  const auto model = [&](const std::string& id) {
    for (const auto& entry : value("list_models")) {
      if (entry.value("id", "") == id) return entry;
    }
    return json();
  };
  EXPECT_EQ(model("whisper-tiny").value("isDownloaded", true), false);
  EXPECT_EQ(value("download_model", {{"modelId", "whisper-tiny"}}), nullptr);
  EXPECT_EQ(model("whisper-tiny").value("isDownloaded", false), true);
  EXPECT_EQ(std::filesystem::file_size(program_->data_dir() / "models" / "ggml-tiny.bin"), 64u * 1024u);
  EXPECT_EQ(value("cancel_model_download"), nullptr);
  EXPECT_TRUE(value("get_model_status").is_object());
  EXPECT_EQ(value("delete_model", {{"modelId", "whisper-tiny"}}), nullptr);
  EXPECT_EQ(model("whisper-tiny").value("isDownloaded", true), false);

  // ---- history
  const json history = value("get_history", {{"offset", 0}, {"limit", 20}});
  EXPECT_TRUE(history.contains("totalCount")) << history.dump();
  EXPECT_TRUE(value("search_history", {{"query", "a.b"}, {"offset", 0}, {"limit", 20}}).contains("totalCount"));
  EXPECT_EQ(value("delete_history_entry", {{"id", kUnknownId}}), nullptr);

  // ---- the local language-model server: no server yet, then the release from the fake host
  EXPECT_TRUE(value("ollama_get_status").is_object());
  EXPECT_EQ(error("ollama_pull_model", {{"modelName", "qwen2.5:0.5b"}}),
            "Ollamaサーバーエラー: Ollamaバイナリがインストールされていません");
  EXPECT_EQ(value("ollama_download_binary"), nullptr);
  EXPECT_EQ(read_file(program_->data_dir() / "ollama" / std::string(services::OLLAMA_VERSION) / "bin" / "ollama"),
            "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(value("ollama_cancel_operation"), nullptr);

  // ---- dictionary, rules and format categories
  const json entry = value("add_dictionary_entry", {{"reading", "たんばりー"}, {"display", "Tamberly"}});
  EXPECT_EQ(value("list_dictionary").size(), 1u);
  EXPECT_EQ(value("delete_dictionary_entry", {{"id", entry["id"]}}), nullptr);
  EXPECT_TRUE(value("list_dictionary").empty());
  EXPECT_EQ(
      value("import_dictionary_csv", {{"csvContent", "reading,display\nかんま,\"a, b\"\n"}, {"mode", "overwrite"}})
          .size(),
      1u);
  const std::string csv = value("export_dictionary_csv");
  EXPECT_NE(csv.find("かんま,\"a, b\""), std::string::npos) << csv;
  EXPECT_EQ(value("clear_dictionary"), nullptr);
  EXPECT_TRUE(value("list_dictionary").empty());

  const json rule = value("add_rule", {{"content", "敬体で書く"}});
  EXPECT_EQ(value("list_rules").size(), 1u);
  EXPECT_EQ(value("delete_rule", {{"id", rule["id"]}}), nullptr);
  value("add_rule", {{"content", "短く"}});
  EXPECT_EQ(value("clear_rules"), nullptr);
  EXPECT_TRUE(value("list_rules").empty());

  const json categories = value("list_format_categories");
  ASSERT_FALSE(categories.empty()) << "the shipped categories are seeded";
  const json added = value("add_format_category", {{"name", "Notes"},
                                                   {"processPatterns", {"gedit"}},
                                                   {"browserKeywords", json::array()},
                                                   {"formatPrompt", "短く"}});
  json renamed = added;
  renamed["name"] = "Notes (renamed)";
  value("update_format_category", {{"category", renamed}});
  json ordered_ids = json::array({added["id"]});
  for (const auto& category : categories) ordered_ids.push_back(category["id"]);
  value("reorder_format_categories", {{"orderedIds", ordered_ids}});
  const json reordered = value("list_format_categories");
  ASSERT_EQ(reordered.size(), categories.size() + 1);
  EXPECT_EQ(reordered[0]["name"], "Notes (renamed)");
  EXPECT_EQ(value("delete_format_category", {{"id", added["id"]}}), nullptr);
  EXPECT_EQ(value("list_format_categories").size(), categories.size());

  // ---- a file saved through the save dialog, answered as a user answers it
  testing::TempDir exports;
  const auto saved = exports / "rules.csv";
  called_.insert("save_text_file");
  auto* session = program_->session();
  ASSERT_NE(session, nullptr);
  // The call waits for the dialog's answer: the page keeps it, and the dialog is answered meanwhile.
  ASSERT_TRUE(session->execute(R"(
    window.__saveAnswer = null;
    window.__host.invoke("save_text_file", arguments[0]).then(
      (value) => (window.__saveAnswer = { ok: true, value }),
      (error) => (window.__saveAnswer = { ok: false, error: String(error) }));
  )",
                               {{{"defaultName", "Tamberly_rules.csv"},
                                 {"content", "a,b\n"},
                                 {"filterName", "CSV"},
                                 {"filterExtensions", {"csv"}}}}));
  std::string dialog_window;
  ASSERT_TRUE(testing::eventually(
      [&] {
        for (const auto& window : visible_windows(".*")) {
          const auto role = testing::run_command_output({"xprop", "-id", window, "WM_WINDOW_ROLE"}).out;
          if (role.find("\"GtkFileChooserDialog\"") != std::string::npos) dialog_window = window;
        }
        return !dialog_window.empty();
      },
      30s))
      << "no save dialog came up";
  // Bounded: xdotool would wait for ever for a window the window manager never activates.
  ASSERT_EQ(testing::run_command({"timeout", "30", "xdotool", "windowactivate", "--sync", dialog_window}), 0);
  // The name field has the focus: the whole path replaces the proposed name.
  ASSERT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", "ctrl+a"}), 0);
  ASSERT_EQ(testing::run_command({"xdotool", "type", "--clearmodifiers", "--delay", "20", saved.string()}), 0);
  ASSERT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", "Return"}), 0);
  json save_answer;
  EXPECT_TRUE(testing::eventually(
      [&] {
        const auto answer = session->execute("return window.__saveAnswer", json::array());
        if (answer && !answer->is_null()) save_answer = *answer;
        return !save_answer.is_null();
      },
      30s))
      << "the program's windows now: "
      << testing::run_command_output({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                      std::to_string(program_->pid().value_or(0)), "getwindowname", "%@"})
             .out
      << "\nthe program's log:\n"
      << program_->log();
  EXPECT_EQ(save_answer, json({{"ok", true}, {"value", true}}));
  EXPECT_EQ(read_file(saved), "a,b\n");

  // ---- autostart: the entry (written by the first start) removed, written and removed again
  const auto autostart_entry = program_->config_dir() / "autostart" / "tamberly.desktop";
  for (const bool enabled : {false, true, false}) {
    EXPECT_EQ(value("set_auto_start", {{"enabled", enabled}}), nullptr);
    EXPECT_EQ(std::filesystem::exists(autostart_entry), enabled);
  }

  // ---- the update: the check asked the fake update host and found nothing newer: nothing to apply
  EXPECT_TRUE(program_->wait_for_log("最新バージョンです。", 1, 60s)) << program_->log();
  EXPECT_GE(services_.update.request_count(), 1u);
  EXPECT_EQ(error("apply_update"), "適用可能なアップデートがありません");

  // ---- every command of the registry was called above
  std::ifstream registry_file(testing::build_dir() / "command_registry.json");
  const json registry = json::parse(registry_file, nullptr, false);
  ASSERT_TRUE(registry.is_object()) << "build/command_registry.json is written by the build";
  std::set<std::string> registered;
  for (const auto& command : registry["commands"]) registered.insert(command["name"].get<std::string>());
  EXPECT_EQ(called_, registered);
}

}  // namespace
}  // namespace tamberly
