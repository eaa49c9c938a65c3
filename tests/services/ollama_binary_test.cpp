/*
 * Exercises the manager's install of the pinned Ollama server release, served by a FakeHttpServer
 * together with a sha256sum.txt listing. A download is expected to run through these steps: fetch
 * and verify the archive, unpack it, delete the archive, remove the older layout, and start the
 * server, reporting each step as ollama-progress events. The phases helper turns those events into
 * the order of steps taken. The tests cover success, each way a download can fail, cancellation,
 * two callers at once, and the startup task's migration. A second fixture adds a settings database
 * and checks how ollama_get_status combines settings, the installed executable and the server's
 * model tags.
 */
#include <gtest/gtest.h>

#include <future>

#include "commands/ollama_commands.h"
#include "db/database.h"
#include "log_capture.h"
#include "ollama_fixture.h"
#include "recording_events.h"
#include "services/ollama_startup.h"
#include "services/settings_service.h"

namespace tamberly::services::testing {
namespace {

using tamberly::testing::FakeHttpServer;
using tamberly::testing::FakeResponse;
using tamberly::testing::LogCapture;
using tamberly::testing::RecordingEvents;

// Keeps one entry per run of equal phases, so repeated progress events for a phase count once;
// e.g. binary, binary, extracting, binary gives binary, extracting, binary.
std::vector<std::string> phases(const RecordingEvents& events) {
  std::vector<std::string> out;
  for (const auto& payload : events.payloads("ollama-progress")) {
    const std::string phase = payload["phase"];
    if (out.empty() || out.back() != phase) out.push_back(phase);
  }
  return out;
}

// The downloaded archive is written here, under ollama_dir; the tests check whether it is still
// present after a download ends.
class OllamaBinary : public OllamaTest {
 protected:
  std::filesystem::path archive_file() const { return config_.ollama_dir / "ollama.tar.zst"; }
  // One recorder per test, so events from several download calls in the same test pile up in it.
  RecordingEvents events_;
};

TEST_F(OllamaBinary, TheDownloadCommandInstallsMigratesAndStartsTheServer) {
  const std::string archive = release_archive();
  serve_release(archive);
  // Added before manager() first builds the manager, because the manager reads config_ only when
  // it is constructed; the mode makes the installed program answer once it is started.
  config_.server_environment.emplace_back("FAKE_OLLAMA_MODE", "serve");
  const auto legacy = legacy_binary_path(config_.ollama_dir);
  std::filesystem::create_directories(config_.ollama_dir);
  // Any file at the legacy path counts as the older layout; its content is never read.
  std::ofstream(legacy) << "older layout";

  ASSERT_TRUE(commands::ollama_download_binary(manager(), events_));

  EXPECT_EQ(phases(events_), (std::vector<std::string>{"binary", "extracting", "starting", "complete"}));
  const auto progress = events_.payloads("ollama-progress");
  // Searching from the end finds the last binary-phase event, which must report the whole archive
  // as downloaded.
  const auto last_binary =
      std::find_if(progress.rbegin(), progress.rend(), [](const nlohmann::json& p) { return p["phase"] == "binary"; });
  EXPECT_EQ((*last_binary)["downloaded"], archive.size());
  EXPECT_EQ((*last_binary)["total"], archive.size());
  EXPECT_EQ((*last_binary)["percentage"], 100.0);
  EXPECT_EQ(progress.back(),
            (nlohmann::json{{"phase", "complete"}, {"downloaded", 0}, {"total", 0}, {"percentage", 100.0}}));

  EXPECT_EQ(read_file(binary()), fake_server_bytes());
  // Extraction has to keep the 0755 mode that release_archive gives bin/ollama, or the server
  // could not be started.
  EXPECT_EQ(access(binary().c_str(), X_OK), 0) << "the server stays executable";
  EXPECT_TRUE(std::filesystem::exists(ollama_version_dir(config_.ollama_dir) / "lib/ollama/libggml-base.so"));
  EXPECT_FALSE(std::filesystem::exists(archive_file()));
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_TRUE(manager().is_server_running());
  // Exactly one process runs the installed binary, so the start did not launch a second copy.
  EXPECT_EQ(processes_running(binary()).size(), 1u);
}

TEST_F(OllamaBinary, ADownloadThatFailsItsChecksumIsDeletedAndNeverUnpacked) {
  serve_release(release_archive());
  config_.release.archive_sha256 = std::string(64, '0');  // a pinned value the archive does not match
  const auto legacy = legacy_binary_path(config_.ollama_dir);
  std::filesystem::create_directories(config_.ollama_dir);
  std::ofstream(legacy) << "older layout";

  const auto installed = manager().download_binary(events_);
  ASSERT_FALSE(installed);
  // Only the start of the first text is compared, because the rest of the message varies with the
  // digests.
  EXPECT_TRUE(installed.error().first_text().starts_with("チェックサム不一致: ")) << installed.error().message();
  EXPECT_FALSE(std::filesystem::exists(archive_file()));
  EXPECT_FALSE(is_binary_installed(config_.ollama_dir));
  EXPECT_TRUE(std::filesystem::exists(legacy)) << "a failed install leaves the older layout alone";
  // Only the binary phase is reported, so the download stopped before extracting began.
  EXPECT_EQ(phases(events_), std::vector<std::string>{"binary"});
}

// Each case starts from an empty ollama_dir, and the same manager and recorder are reused across
// cases.
TEST_F(OllamaBinary, FailuresSayWhatWentWrong) {
  const std::string prefix = "/ollama/ollama/releases/download/v" + std::string(OLLAMA_VERSION) + "/";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error_start;
    // The archive is kept only when unpacking fails (the traversal and not-an-archive cases); in
    // every other case it is gone afterwards.
    bool archive_left;
  };
  const std::vector<Case> cases = {
      {"archive missing",
       [&] {
         serve_release(release_archive());
         // Registered after serve_release, so the archive path answers 404 while the checksum file
         // is still served.
         release_host_.on("GET", prefix + config_.release.archive_name, FakeResponse::text(404, "Not Found"));
       },
       "ダウンロードエラー: HTTP 404 Not Found", false},
      {"no checksum listed",
       [&] {
         serve_release(release_archive());
         // The checksum file lists only another file name, so no digest matches archive_name.
         release_host_.on("GET", prefix + "sha256sum.txt", FakeResponse::text(200, "abc  ./other.tar.zst\n"));
       },
       "チェックサム取得失敗: ", false},
      {"entry leaving the folder",
       [&] {
         // The second entry's path climbs out of the extraction folder; the check after the loop
         // makes sure nothing was written above it.
         serve_release(make_tar_zst({{"bin/ollama", "x", 0755}, {"../escaped", "x"}}));
       },
       "アーカイブ展開失敗: ", true},
      {"not an archive", [&] { serve_release("plain text, not an archive"); }, "アーカイブ展開失敗: ", true},
      {"server in a subfolder",
       [&] {
         // The server sits one folder deeper than bin/ollama, so unpacking succeeds but no
         // executable is found at the expected place.
         serve_release(make_tar_zst({{"ollama-linux/bin/ollama", "x", 0755}}));
       },
       "バイナリのダウンロード後にollamaが見つかりません", false},
  };
  for (const auto& item : cases) {
    // Clears whatever the previous case installed or left behind.
    std::filesystem::remove_all(config_.ollama_dir);
    item.arrange();
    const auto installed = manager().download_binary(events_);
    ASSERT_FALSE(installed) << item.name;
    EXPECT_EQ(installed.error().kind(), core::AppError::Kind::OllamaServer) << item.name;
    EXPECT_TRUE(installed.error().first_text().starts_with(item.error_start))
        << item.name << ": " << installed.error().message();
    EXPECT_EQ(std::filesystem::exists(archive_file()), item.archive_left) << item.name;
  }
  // A file named escaped in the test folder would mean the ../ entry was written outside the
  // ollama folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escaped"));
}

TEST_F(OllamaBinary, ACancelledDownloadStopsAtTheNextChunkAndRemovesTheArchive) {
  serve_release(release_archive());
  const std::string archive = release_archive();
  FakeResponse slow;
  slow.content_type = "application/octet-stream";
  // Splits the archive into chunks of size/8+1 bytes; e.g. 800 bytes gives 101-byte chunks
  // starting at 0, 101, ..., 707, eight chunks with a last one of 93 bytes. At 300 ms each, the
  // transfer is still running when the cancel arrives.
  for (std::size_t at = 0; at < archive.size(); at += archive.size() / 8 + 1) {
    slow.chunks.push_back(archive.substr(at, archive.size() / 8 + 1));
  }
  slow.chunk_delay = 300ms;
  release_host_.on(
      "GET", "/ollama/ollama/releases/download/v" + std::string(OLLAMA_VERSION) + "/" + config_.release.archive_name,
      slow);
  auto& shared = manager();
  shared.cancel_operation();  // before the start: cleared by it
  auto download = std::async(std::launch::async, [&] { return shared.download_binary(events_); });
  while (events_.payloads("ollama-progress").empty()) std::this_thread::sleep_for(10ms);
  manager().cancel_operation();
  const auto installed = download.get();
  ASSERT_FALSE(installed);
  // The message comes from the cancel sent during the transfer, not from the earlier one, which
  // the new start cleared.
  EXPECT_EQ(installed.error().message(), "Ollamaサーバーエラー: キャンセルされました");
  EXPECT_FALSE(std::filesystem::exists(archive_file()));
  // Only the binary phase was reached, so a cancelled download is never unpacked.
  EXPECT_EQ(phases(events_), std::vector<std::string>{"binary"});
}

// The 300 ms delay keeps the first transfer in progress while the second call arrives.
TEST_F(OllamaBinary, TwoDownloadsAtOnceShareOneTransfer) {
  const std::string archive = release_archive();
  serve_release(archive);
  FakeResponse slow = FakeResponse::text(200, archive, "application/octet-stream");
  slow.delay = 300ms;
  release_host_.on(
      "GET", "/ollama/ollama/releases/download/v" + std::string(OLLAMA_VERSION) + "/" + config_.release.archive_name,
      slow);
  auto& shared = manager();
  auto first = std::async(std::launch::async, [&] { return shared.download_binary(events_); });
  auto second = std::async(std::launch::async, [&] { return shared.download_binary(events_); });
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  std::size_t archive_requests = 0;
  // Counts only archive requests, so the checksum fetches of both calls are not counted.
  for (const auto& request : release_host_.requests()) archive_requests += request.path.ends_with(".tar.zst");
  EXPECT_EQ(archive_requests, 1u);
  EXPECT_TRUE(is_binary_installed(config_.ollama_dir));
}

TEST_F(OllamaBinary, TheStartUpTaskMigratesTheOlderLayoutOrGivesUpWithAWarning) {
  std::filesystem::create_directories(config_.ollama_dir);
  std::ofstream(legacy_binary_path(config_.ollama_dir)) << "older layout";
  // These flags are read once and reused for both runs of the startup task below, as they would be
  // at app start.
  const OllamaStartupFlags flags = read_ollama_startup_flags(config_.ollama_dir);
  EXPECT_EQ(flags.legacy, LegacyExecutable::Present);
  EXPECT_EQ(flags.installed, ServerInstalled::No);

  {
    LogCapture log;
    // A 500 on the checksum file makes the migration fail before any archive is fetched.
    release_host_.on("GET", "/ollama/ollama/releases/download/v" + std::string(OLLAMA_VERSION) + "/sha256sum.txt",
                     FakeResponse::text(500, "down"));
    ollama_startup_task(manager(), events_, flags);
    EXPECT_TRUE(
        log.contains("Ollama 自動マイグレーションに失敗: Ollamaサーバーエラー: チェックサム取得失敗: HTTP 500"));
    // After a failed migration, the auto-start failure message must not appear in the log.
    EXPECT_FALSE(log.contains("アプリ起動時のOllamaサーバー自動起動に失敗"));
    EXPECT_TRUE(std::filesystem::exists(legacy_binary_path(config_.ollama_dir)));
  }

  serve_release(release_archive());
  config_.server_environment.emplace_back("FAKE_OLLAMA_MODE", "serve");
  // Resetting the manager makes manager() build a new one that sees the server environment just
  // added.
  manager_.reset();
  LogCapture log;
  ollama_startup_task(manager(), events_, flags);
  EXPECT_TRUE(log.contains("旧 Ollama バイナリを検出。最新バージョンへ自動マイグレーションを開始します"));
  // The installed program reports 0.21.0 as its version, which is the version this log line shows.
  EXPECT_TRUE(log.contains("Ollama server バージョン: 0.21.0"));
  EXPECT_FALSE(std::filesystem::exists(legacy_binary_path(config_.ollama_dir)));
  EXPECT_EQ(read_ollama_startup_flags(config_.ollama_dir).installed, ServerInstalled::Yes);
}

class OllamaStatusTest : public OllamaTest {
 protected:
  // Every test gets its own database file in the fixture's temporary folder.
  OllamaStatusTest() : database_(std::move(*db::Database::open(dir_.path() / "status.db"))) {}
  // Writes a setting under the database lock and fails the test at once if the write fails.
  void store(std::string_view key, std::string_view value) {
    auto guard = database_->lock();
    ASSERT_TRUE(set_setting(*guard, key, value));
  }
  std::shared_ptr<db::Database> database_;
  // Acts as an already running outside server; tests point the client at it with
  // use_outside_server.
  FakeHttpServer server_;
};
using OllamaStatus = OllamaStatusTest;

// The server is listening and lists the model, yet every field stays false and not one request
// reaches it, because nothing is asked of the server without an installed executable.
TEST_F(OllamaStatus, WithoutTheExecutableNothingIsAskedOfTheServer) {
  server_.on("GET", "/api/tags", FakeResponse::json(200, {{"models", {{{"name", "translategemma:latest"}}}}}));
  use_outside_server(server_);
  const auto status = ollama_get_status(*database_, manager());
  EXPECT_EQ(
      to_json(status).dump(),
      R"({"binaryInstalled":false,"serverRunning":false,"modelAvailable":false,"currentModel":"translategemma","formattingModelAvailable":false})");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(OllamaStatus, ModelsAreMatchedByNameOrTagAndUnreadableSettingsFallBackToTheDefaults) {
  install_fake_server();
  server_.on("GET", "/api/tags",
             FakeResponse::json(200, {{"models", {{{"name", "translategemma:12b"}}, {{"name", "gemma4:e2b"}}}}}));
  use_outside_server(server_);
  store("offline_translation_model", "42");  // not a JSON string
  auto status = ollama_get_status(*database_, manager());
  EXPECT_TRUE(status.binary_installed);
  EXPECT_TRUE(status.server_running);
  // The unreadable setting falls back to the default model name.
  EXPECT_EQ(status.current_model, "translategemma");
  EXPECT_TRUE(status.model_available) << "a tag of the model counts";
  EXPECT_FALSE(status.formatting_model_available) << "gemma4:e4b is not gemma4:e2b";

  // Settings are stored as JSON, so a model name needs its own quotes to be read as a string.
  store("offline_output_rules_model", "\"gemma4:e2b\"");
  EXPECT_TRUE(ollama_get_status(*database_, manager()).formatting_model_available);

  // Once the server has stopped, the manager reports it as not running and the model as
  // unavailable, even though the model setting is unchanged.
  server_.stop();
  status = ollama_get_status(*database_, manager());
  EXPECT_FALSE(status.server_running);
  EXPECT_FALSE(status.model_available);
}

}  // namespace
}  // namespace tamberly::services::testing
