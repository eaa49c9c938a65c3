/*
 * Exercises the Ollama model pull command against a fake HTTP server that stands in for an already
 * running outside server. The fixture answers /api/version and /api/tags, scripts /api/pull as an
 * NDJSON stream split into chunks, and reads back both the progress events and the POST request
 * the command sent. The tests cover how stream records are parsed into progress events and which
 * failures carry the server's own text. They also cover the /api/tags check made when the stream
 * ends without success, and cancellation from another thread.
 */
#include <gtest/gtest.h>

#include <future>

#include "commands/ollama_commands.h"
#include "log_capture.h"
#include "ollama_fixture.h"
#include "recording_events.h"

namespace tamberly::services::testing {
namespace {

using tamberly::testing::FakeHttpServer;
using tamberly::testing::FakeResponse;
using tamberly::testing::LogCapture;
using tamberly::testing::RecordingEvents;

// A pull against an outside server that is already running: /api/tags lists `listed`.
class OllamaPull : public OllamaTest {
 protected:
  OllamaPull() {
    // Starts with an empty model list, so a test that does not call list_models sees the pulled
    // model as not listed.
    list_models({});
    server_.on("GET", "/api/version", FakeResponse::json(200, {{"version", "0.21.0"}}));
    use_outside_server(server_);
    config_.pull_check_pause_ms = 10ms;
  }
  void list_models(const std::vector<std::string>& names) {
    nlohmann::json models = nlohmann::json::array();
    for (const auto& name : names) models.push_back({{"name", name}});
    server_.on("GET", "/api/tags", FakeResponse::json(200, {{"models", models}}));
  }
  void stream(std::vector<std::string> chunks, std::chrono::milliseconds chunk_delay = 0ms) {
    FakeResponse response;
    response.content_type = "application/x-ndjson";
    response.chunks = std::move(chunks);
    response.chunk_delay = chunk_delay;
    server_.on("POST", "/api/pull", response);
  }
  core::AppResult<void> pull(std::string_view model = "gemma4:e4b") {
    return commands::ollama_pull_model(manager(), events_, model);
  }
  std::vector<nlohmann::json> progress() const { return events_.payloads("ollama-progress"); }
  // Takes the first POST seen. If there is none, it records a test failure and returns an empty
  // request, so later expectations fail without crashing.
  tamberly::testing::RecordedRequest pull_request() const {
    for (const auto& request : server_.requests()) {
      if (request.method == "POST") return request;
    }
    ADD_FAILURE() << "no pull request";
    return {};
  }

  FakeHttpServer server_;
  RecordingEvents events_;
};

// Traced through the stream: the manifest record has no total and blank lines are skipped, so
// neither emits anything. The "pulling a" record with total 1000000 emits nothing either. "pulling
// b" is split across two chunks and reassembled to total 1000001, which gives 500000/1000001*100 ≈
// 49.99995 %. The "not json" line is skipped. A completed of -5 is reported as 0, and a total sent
// as a string emits nothing. The success record emits the complete event and its error field is
// ignored. The error record after it is never read.
TEST_F(OllamaPull, ReadsRecordsAcrossChunksReportsOnlyLargeTransfersAndStopsAtSuccess) {
  list_models({"gemma4:e4b"});
  stream({
      R"({"status":"pulling manifest"})"
      "\n\n   \n"
      R"({"status":"pulling a","total":1000000,"completed":500000})"
      "\n"
      R"({"status":"pulling b","total":100)",
      R"(0001,"completed":500000})"
      "\nnot json\n"
      R"({"total":2000000,"completed":-5})"
      "\n"
      R"({"total":"3000000","completed":1})"
      "\n",
      R"({"status":"success","error":"ignored"})"
      "\n"
      R"({"error":"after the end"})"
      "\n",
  });
  ASSERT_TRUE(pull());
  const auto request = pull_request();
  EXPECT_EQ(request.path, "/api/pull");
  EXPECT_EQ(request.body, R"({"name":"gemma4:e4b","stream":true})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(
      progress(),
      (std::vector<nlohmann::json>{
          {{"phase", "model"}, {"downloaded", 500000}, {"total", 1000001}, {"percentage", 500000.0 / 1000001 * 100}},
          {{"phase", "model"}, {"downloaded", 0}, {"total", 2000000}, {"percentage", 0.0}},
          {{"phase", "complete"}, {"downloaded", 0}, {"total", 0}, {"percentage", 100.0}},
      }));
}

// Every case runs against the same fixture. Each arrange sets the /api/pull response that the
// following pull() meets, and the model is never listed.
TEST_F(OllamaPull, FailuresCarryTheServersWords) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"error record", [&] { stream({"{\"status\":\"pulling\"}\n{\"error\":\"pull model manifest: \\\"x\\\"\"}\n"}); },
       R"(Ollamaモデルエラー: モデルpullエラー: "pull model manifest: \"x\"")"},
      {"status 404", [&] { server_.on("POST", "/api/pull", FakeResponse::text(404, "model not found")); },
       "Ollamaモデルエラー: モデルpullエラー: model not found"},
      {"ended without success, not listed", [&] { stream({"{\"status\":\"pulling\"}\n{\"status\":\"verif"}); },
       "Ollamaモデルエラー: モデルのpullに失敗しました"},
      {"a line without end", [&] { stream({std::string(3 * 1024, 'x')}); },
       "Ollamaモデルエラー: ストリーム読み取りエラー: 1行が 2048 バイトを超えました"},
  };
  // The 3 KiB stream in the last case has no newline, so it passes this 2048-byte limit and the
  // read fails.
  config_.max_pull_line_bytes = 2048;
  for (const auto& item : cases) {
    item.arrange();
    const auto pulled = pull();
    ASSERT_FALSE(pulled) << item.name;
    EXPECT_EQ(pulled.error().message(), item.message) << item.name;
  }
  // None of the failing pulls got as far as a reportable progress record or a success, so no event
  // was sent.
  EXPECT_TRUE(progress().empty());

  // With the outside server gone, the command's own server start is the path left, and its error
  // is what comes back.
  server_.stop();
  const auto unreachable = pull();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), core::AppError::OllamaServer("Ollamaバイナリがインストールされていません"))
      << "no server and nothing to start: the start's own error";
}

// A stream that simply stops still counts as a success because /api/tags lists the model
// afterwards. Only the log records it.
TEST_F(OllamaPull, AStreamEndingWithoutSuccessStillSucceedsWhenTheModelIsListed) {
  list_models({"gemma4:e4b"});
  stream({"{\"status\":\"pulling\"}\n"});
  LogCapture log;
  ASSERT_TRUE(pull());
  EXPECT_TRUE(log.contains("モデル gemma4:e4b のpullが完了しました"));
  EXPECT_TRUE(progress().empty()) << "no complete event on this path";
}

// The model stays unlisted after a success record. The pull still succeeds once the configured
// three /api/tags checks are used up, and logs a timeout warning. The name keeps its surrounding
// spaces in the request and in the log.
TEST_F(OllamaPull, ASuccessTheServerNeverListsEndsAfterItsChecksWithAWarning) {
  config_.pull_availability_checks = 3;
  stream({"{\"status\":\"success\"}\n"});
  LogCapture log;
  ASSERT_TRUE(pull(" translategemma "));
  EXPECT_EQ(pull_request().json()["name"], " translategemma ") << "sent unchanged";
  std::size_t checks = 0;
  for (const auto& request : server_.requests()) checks += request.path == "/api/tags" && request.method == "GET";
  EXPECT_GE(checks, 3u);
  EXPECT_TRUE(log.contains("モデル  translategemma  はpull完了したがレジストリ確認がタイムアウト"));
}

// A 200 ms delay cancels a pull that is still streaming. A 30 s delay cancels one blocked in the
// middle of a read. In both runs, fewer than 21 progress events shows the stream was abandoned
// before its last record.
TEST_F(OllamaPull, CancelStopsAStreamingPullAndAStalledOne) {
  for (const auto delay : {200ms, 30'000ms}) {
    std::vector<std::string> chunks = {R"({"total":5000000,"completed":1})"
                                       "\n"};
    for (int i = 0; i < 20; ++i)
      chunks.push_back(R"({"total":5000000,"completed":2})"
                       "\n");
    stream(chunks, delay);
    RecordingEvents events;
    auto& shared = manager();
    auto pulling = std::async(std::launch::async, [&] { return commands::ollama_pull_model(shared, events, "m"); });
    while (events.payloads("ollama-progress").empty()) std::this_thread::sleep_for(5ms);
    commands::ollama_cancel_operation(shared);
    const auto pulled = pulling.get();
    ASSERT_FALSE(pulled);
    EXPECT_EQ(pulled.error().message(), "Ollamaモデルエラー: キャンセルされました");
    EXPECT_LT(events.payloads("ollama-progress").size(), 21u);
  }
}

}  // namespace
}  // namespace tamberly::services::testing
