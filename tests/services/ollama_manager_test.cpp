/*
 * Tests how the manager runs the local server: the version rule, the use of an outside server,
 * starting and stopping its own child process, timeouts, and removal of the older layout. Each
 * test gets the OllamaTest fixture, here renamed OllamaManager: a fresh folder and a free loopback
 * port. install_fake_server picks the installed program's behavior through its mode argument.
 * processes_running reads /proc to check which processes run the installed binary.
 */
#include "services/ollama_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "log_capture.h"
#include "ollama_fixture.h"

namespace tamberly::services::testing {
namespace {

using tamberly::testing::FakeHttpServer;
using tamberly::testing::FakeResponse;
using tamberly::testing::LogCapture;

// A version is accepted when it is 0.19 or later, with text after the minor number allowed
// ("-rc1", "+build"). A major number alone ("1"), missing or signed parts, non-digits, and
// 4294967296 (one past the largest 32-bit unsigned value) are all rejected.
TEST(OllamaManagerVersion, AcceptsNineteenOrNewerAndCountsEverythingElseAsTooOld) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0.19.0", true}, {"0.21.0", true}, {"0.19.0-rc1", true},    {"0.19+build", true},
      {"1.0", true},    {"2.3.4", true},  {"0.18.9", false},       {"0.9", false},
      {"1", false},     {"", false},      {"abc", false},          {"0.x", false},
      {".19", false},   {"0.-19", false}, {"4294967296.0", false}, {"-0.19", false},
  };
  for (const auto& [version, accepted] : cases) EXPECT_EQ(is_acceptable_server_version(version), accepted) << version;
}

using OllamaManager = OllamaTest;

TEST_F(OllamaManager, AnOutsideServerIsUsedAsItIsAndNeverStartedOrStopped) {
  struct Case {
    std::string version_body;  // empty: no /api/version
    bool ok;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {R"({"version":"0.21.0"})", true, "Ollamaサーバー稼働中 (version=0.21.0)"},
      {R"({"version":"0.18.3"})", true, "外部起動の Ollama サーバーが古いバージョン (0.18.3) で稼働中"},
      {"", false, "外部 Ollama サーバーが応答不能状態で稼働中"},
  };
  // An installed executable gives the manager a way to start its own server, so the checks below
  // show it still uses the outside one.
  install_fake_server();
  for (const auto& item : cases) {
    FakeHttpServer outside;
    outside.on("GET", "/api/tags", FakeResponse::json(200, {{"models", nlohmann::json::array()}}));
    if (!item.version_body.empty()) outside.on("GET", "/api/version", FakeResponse::text(200, item.version_body));
    use_outside_server(outside);
    // A new manager per case, since the manager reads the client port from config_ only when it is
    // built.
    manager_.reset();
    LogCapture log;
    const auto ensured = manager().ensure_ollama_server();
    EXPECT_EQ(ensured.has_value(), item.ok) << item.version_body;
    if (!item.ok) {
      EXPECT_EQ(ensured.error().message(),
                "Ollamaサーバーエラー: 外部 Ollama サーバーが応答不能状態で稼働中。Ollama "
                "を手動で終了してから再試行してください");
    }
    EXPECT_TRUE(log.contains(item.logged)) << item.version_body;
    // No pid and no running process: the manager started nothing of its own.
    EXPECT_EQ(manager().server_pid(), std::nullopt);
    EXPECT_TRUE(processes_running(binary()).empty());

    const std::size_t asked = outside.request_count();
    manager().stop_ollama_server();
    EXPECT_EQ(outside.request_count(), asked) << "nothing of ours to stop: no check either";
  }
}

// No server on the port and nothing installed, so the start fails with the not-installed error.
TEST_F(OllamaManager, WithoutServerOrExecutableTheStartFailsWithoutTrying) {
  const auto ensured = manager().ensure_ollama_server();
  ASSERT_FALSE(ensured);
  EXPECT_EQ(ensured.error(), core::AppError::OllamaServer("Ollamaバイナリがインストールされていません"));
}

// Three threads call ensure_ollama_server at the same time; a single "started" log line and a
// single process mean only one server was launched.
TEST_F(OllamaManager, StartsOneServerForConcurrentCallersAndStopsItWithNothingLeft) {
  install_fake_server();
  LogCapture log;
  auto& shared = manager();
  std::vector<std::future<core::AppResult<void>>> callers;
  for (int i = 0; i < 3; ++i) {
    callers.push_back(std::async(std::launch::async, [&shared] { return shared.ensure_ollama_server(); }));
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.get());
  EXPECT_EQ(log.count("Ollamaサーバーが起動しました"), 1u);
  const auto pid = manager().server_pid();
  ASSERT_TRUE(pid);
  EXPECT_EQ(processes_running(binary()), std::vector<pid_t>{*pid});
  EXPECT_TRUE(manager().is_server_running());

  manager().stop_ollama_server();
  EXPECT_TRUE(log.contains("Ollamaサーバー (自前 child) を停止しました"));
  EXPECT_EQ(manager().server_pid(), std::nullopt);
  EXPECT_TRUE(processes_running(binary()).empty());
  EXPECT_FALSE(manager().is_server_running());
}

// In mute mode the process runs but never listens. With 6 checks at the fixture's 50 ms poll
// interval, the start gives up after about 300 ms.
TEST_F(OllamaManager, AServerThatNeverListensTimesOutAndIsKilled) {
  install_fake_server("mute");
  config_.start_checks = 6;
  const auto ensured = manager().ensure_ollama_server();
  ASSERT_FALSE(ensured);
  EXPECT_EQ(ensured.error(), core::AppError::OllamaServer("サーバーの起動がタイムアウトしました"));
  // After the timeout the pid is cleared and the process is gone, so nothing is left running.
  EXPECT_EQ(manager().server_pid(), std::nullopt);
  EXPECT_TRUE(processes_running(binary()).empty());
}

// In no-version mode the server runs but has no version, so a second ensure call restarts it with
// a new pid, leaving only that process running.
TEST_F(OllamaManager, OurOwnServerWithoutAVersionIsReplacedAndOneThatIgnoresTheStopIsKilled) {
  install_fake_server("no-version");
  ASSERT_TRUE(manager().ensure_ollama_server());
  const auto first = manager().server_pid();
  ASSERT_TRUE(first);
  LogCapture log;
  ASSERT_TRUE(manager().ensure_ollama_server());
  EXPECT_TRUE(log.contains("Ollamaサーバーのバージョン取得に失敗。再起動を試行"));
  const auto second = manager().server_pid();
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(processes_running(binary()), std::vector<pid_t>{*second});

  manager_.reset();
  // The last environment entry is the mode that install_fake_server added. A stubborn server
  // ignores the stop, so after the 200 ms grace period it has to be killed.
  config_.server_environment.back().second = "stubborn";
  config_.stop_grace_ms = 200ms;
  ASSERT_TRUE(manager().ensure_ollama_server());
  manager().stop_ollama_server();
  EXPECT_TRUE(processes_running(binary()).empty());
}

// With nothing at the legacy path, nothing is logged. A folder and a file there are each removed,
// and each is logged with its own message.
TEST_F(OllamaManager, TheOlderLayoutIsRemovedWhetherFileOrFolder) {
  const auto legacy = legacy_binary_path(config_.ollama_dir);
  LogCapture log;
  remove_legacy_binary(config_.ollama_dir);
  EXPECT_TRUE(log.records().empty()) << "nothing there: nothing said";

  std::filesystem::create_directories(legacy / "lib");
  std::ofstream(legacy / "lib" / "x") << "x";
  EXPECT_TRUE(has_legacy_ollama_executable(config_.ollama_dir));
  remove_legacy_binary(config_.ollama_dir);
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_TRUE(log.contains("旧 Ollama (バンドル) を削除しました: "));

  std::ofstream(legacy) << "old";
  remove_legacy_binary(config_.ollama_dir);
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_TRUE(log.contains("旧 Ollama (バイナリ) を削除しました: "));
}

}  // namespace
}  // namespace tamberly::services::testing
