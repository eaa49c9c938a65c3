// tamberly-cmd runs one command through the real dispatcher against a data folder and prints the
// answer's envelope. It runs under the network guard: a test whose tool tried to reach another host
// fails.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../db/db_test_util.h"
#include "db/history_repo.h"
#include "fake_http_server.h"
#include "network_guard.h"
#include "test_env.h"

namespace tamberly::commands {
namespace {

using tamberly::testing::build_dir;
using tamberly::testing::run_command_output;
using tamberly::testing::TempDir;

// TearDown checks every test's runs for network attempts by the tool.
class DispatcherTool : public ::testing::Test {
 protected:
  void TearDown() override { guard_.expect_no_attempts("tamberly-cmd"); }

  // tamberly-cmd with `args`, under the guard.
  std::vector<std::string> tool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {(build_dir() / "tamberly-cmd").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // guard_.command wraps argv so that the tool runs under the guard.
    return guard_.command(argv);
  }

  tamberly::testing::CommandOutput run_tool(const TempDir& dir, std::vector<std::string> args) const {
    // The folder option goes before the command name and its arguments.
    args.insert(args.begin(), {"--data-dir", dir.path().string()});
    return run_command_output(tool(args));
  }

  tamberly::testing::NetworkGuard guard_;
};

nlohmann::ordered_json envelope(const tamberly::testing::CommandOutput& output) {
  // Parsing without exceptions returns a discarded value for output that is not JSON. The test is
  // marked failed but carries on.
  auto parsed = nlohmann::ordered_json::parse(output.out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output.out;
  return parsed;
}

TEST_F(DispatcherTool, AnswersVersionSettingsAndAHistorySearchFromADataFolder) {
  TempDir dir;
  const auto version = run_tool(dir, {"get_app_version"});
  EXPECT_EQ(version.status, 0);
  // Success exits 0 and prints one envelope line with ok and value.
  EXPECT_EQ(version.out, "{\"ok\":true,\"value\":\"1.0.0\"}\n");
  // Running any command creates the database in the data folder.
  EXPECT_TRUE(std::filesystem::exists(dir / "Tamberly.db")) << "the folder's database is created";

  const auto settings = run_tool(dir, {"get_settings"});
  EXPECT_EQ(settings.status, 0);
  const auto settings_envelope = envelope(settings);
  EXPECT_EQ(settings_envelope["ok"], true);
  // Settings come back as 50 keys, with language first.
  EXPECT_EQ(settings_envelope["value"].size(), 50u);
  EXPECT_EQ(settings_envelope["value"].begin().key(), "language");

  {
    // Writes history straight into the folder's database. The scope closes it before the tool
    // runs.
    auto database = db::testing::open_or_fail(dir / "Tamberly.db");
    ASSERT_TRUE(database);
    auto guard = database->lock();
    for (const char* text : {"割引は50%です", "500円です"}) {
      ASSERT_TRUE(db::insert_history_entry(*guard, {.original_text = text,
                                                    .output_text = text,
                                                    .transcription_language = "ja",
                                                    .transcription_mode = "online",
                                                    .transcription_model = "whisper-1",
                                                    .duration_ms = 1000}));
    }
  }
  // If '%' were a LIKE wildcard, "500円です" would match too. A total count of 1 shows it is matched
  // literally.
  const auto search = run_tool(dir, {"search_history", R"({"query":"50%","offset":0,"limit":20})"});
  EXPECT_EQ(search.status, 0);
  const auto page = envelope(search)["value"];
  EXPECT_EQ(page["totalCount"], 1) << "'%' matches only itself";
  ASSERT_EQ(page["entries"].size(), 1u);
  EXPECT_EQ(page["entries"][0]["originalText"], "割引は50%です");
}

TEST_F(DispatcherTool, PrintsErrorEnvelopesAndRefusesBadUsage) {
  TempDir dir;
  const auto bad_args = run_tool(dir, {"get_history", R"({"offset":0})"});
  // A command error exits 1 and prints an error envelope. Here the missing required limit is
  // named.
  EXPECT_EQ(bad_args.status, 1);
  EXPECT_EQ(bad_args.out,
            "{\"ok\":false,\"error\":\"invalid args `limit` for command `get_history`: command get_history missing "
            "required key limit\"}\n");
  // Names are matched exactly, so a camelCase spelling is not found.
  const auto unknown = run_tool(dir, {"getSettings"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "{\"ok\":false,\"error\":\"Command getSettings not found\"}\n");

  // Usage errors exit 2: no command, arguments that are not JSON, or no --data-dir.
  EXPECT_EQ(run_tool(dir, {}).status, 2);
  EXPECT_EQ(run_tool(dir, {"get_history", "{not json"}).status, 2);
  EXPECT_EQ(run_command_output(tool({"get_settings"})).status, 2);
}

// "-" reads the arguments from standard input, so a secret never shows in the process list.
TEST_F(DispatcherTool, ReadsTheArgumentsFromStandardInputForADash) {
  TempDir dir;
  const std::vector<std::string> argv = tool({"--data-dir", dir.path().string(), "update_setting", "-"});
  // The value is itself JSON text, so the setting stores the quoted string.
  const auto updated = run_command_output(argv, R"({"key":"language","value":"\"en\""})");
  EXPECT_EQ(updated.status, 0) << updated.out;
  EXPECT_EQ(envelope(run_tool(dir, {"get_settings"}))["value"]["language"], "en");

  // Input on standard input that is not JSON, or empty input, is a usage error.
  EXPECT_EQ(run_command_output(argv, "{not json").status, 2);
  const auto empty = run_command_output(argv);
  EXPECT_EQ(empty.status, 2) << empty.out;
}

TEST_F(DispatcherTool, AnswersTheRecordingStateAsIdleWithoutACoordinator) {
  TempDir dir;
  const auto state = run_tool(dir, {"get_recording_state"});
  EXPECT_EQ(state.status, 0);
  // With no coordinator running, the tool answers idle.
  EXPECT_EQ(state.out, "{\"ok\":true,\"value\":\"idle\"}\n");
}

TEST_F(DispatcherTool, AnswersTheLegalTextsByteForByte) {
  TempDir dir;
  // The licence agreement of the source tree, the notices as the build wrote them.
  for (const auto& [command, file] :
       {std::pair{"get_license_text", tamberly::testing::source_dir() / "LICENSE"},
        std::pair{"get_third_party_licenses", std::filesystem::path(TAMBERLY_NOTICES_FILE)}}) {
    // Read in binary, so the answer must match the file byte for byte, line endings included.
    std::ifstream in(file, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    const auto answer = run_tool(dir, {command});
    EXPECT_EQ(answer.status, 0) << command;
    const auto value = envelope(answer)["value"];
    ASSERT_TRUE(value.is_string()) << command;
    EXPECT_EQ(value.get<std::string>(), expected.str()) << command;
  }
}

// Like the program, the tool downloads models from the hub that TAMBERLY_MODEL_HUB_BASE_URL names.
TEST_F(DispatcherTool, DownloadsModelsFromTheHubTheEnvironmentNames) {
  TempDir dir;
  tamberly::testing::FakeHttpServer hub;
  hub.on("GET", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin",
         tamberly::testing::FakeResponse::text(200, "tiny weights from the local hub", "application/octet-stream"));
  // Runs through env so that the guard's environment, plus the hub's base URL, reaches the tool's
  // process.
  std::vector<std::string> argv = {"env"};
  for (const auto& [name, value] :
       guard_.environment(tamberly::testing::with_local_services({{"TAMBERLY_MODEL_HUB_BASE_URL", hub.base_url()}}))) {
    argv.push_back(name + "=" + value);
  }
  argv.insert(argv.end(), {(build_dir() / "tamberly-cmd").string(), "--data-dir", dir.path().string(), "download_model",
                           R"({"modelId":"whisper-tiny"})"});
  const auto downloaded = run_command_output(argv);
  // A download answers null, makes a single request to the hub and writes the body under the
  // folder's models directory.
  EXPECT_EQ(downloaded.out, "{\"ok\":true,\"value\":null}\n");
  EXPECT_EQ(hub.request_count(), 1u);
  std::ifstream model(dir.path() / "models" / "ggml-tiny.bin");
  std::stringstream content;
  content << model.rdbuf();
  EXPECT_EQ(content.str(), "tiny weights from the local hub");
}

}  // namespace
}  // namespace tamberly::commands
