/*
 * Tests ModelManager::download_model end to end against a FakeHttpServer on the loopback address,
 * which stands in for every catalog host through base_url_override, with a controllable clock
 * passed in through the config. Each test registers responses on the hub and runs a download, on
 * the test thread or, when it must be cancelled, on its own thread through start_download. It then
 * checks the models folder, the recorded events and the downloading flags from list_models.
 * RecordingEvents stamps every event with the clock's last reading, which lets the throttle tests
 * measure the gaps between progress events. The cases cover redirects, progress with and without a
 * length, HTTP and network failures, short, empty and stalled bodies, cancels, one download at a
 * time, and archive models that are unpacked or refused.
 */
#include "services/model_manager.h"

#include "fake_http_server.h"
#include "recording_events.h"
#include "tar_archive_builder.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tamberly::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeResponse;

// These are the paths of the catalog urls; the override keeps the path, so the hub must answer
// exactly these.
constexpr const char* kTinyPath = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";
constexpr const char* kBasePath = "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin";
constexpr const char* kSenseVoicePath = "/models/sense-voice-int8.tar.gz";
// Every error text from the manager starts with this prefix, followed by a detail.
constexpr const char* kFailurePrefix = "モデルのダウンロードに失敗しました: ";

// Sends the chunks with `gap` between them and announces declared_length to the client, which may
// differ from the chunks' sum; nullopt announces no length.
FakeResponse streamed(std::vector<std::string> chunks, std::chrono::milliseconds gap,
                      std::optional<std::size_t> declared_length) {
  FakeResponse response;
  response.content_type = "application/octet-stream";
  response.chunks = std::move(chunks);
  response.chunk_delay = gap;
  response.declared_length = declared_length;
  return response;
}

// The download's clock: real time until a test stops it; from then on time moves only as the test
// says, or by a fixed step at every reading. It remembers its last reading: the moment the download
// last looked at the time, which is when it decided to send the event that follows.
class DownloadClock final : public core::IClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Each reading of a stopped clock first moves it by the step and then records it. With
  // stop(100ms), successive readings are 100 ms apart, so every throttle check finds 100 ms gone.
  // The members are mutable because this is a const override read from the download thread.
  TimePoint steady_now() const override {
    std::lock_guard lock(mutex_);
    if (stopped_at_) *stopped_at_ += step_per_reading_;
    last_reading_ = stopped_at_.value_or(std::chrono::steady_clock::now());
    return last_reading_;
  }
  std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }

  // Freezes time at the current real moment; with the default step of zero, time then moves only
  // through advance().
  void stop(std::chrono::milliseconds step_per_reading = 0ms) {
    std::lock_guard lock(mutex_);
    stopped_at_ = std::chrono::steady_clock::now();
    step_per_reading_ = step_per_reading;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    // Has no effect while the clock still runs in real time.
    if (stopped_at_) *stopped_at_ += by;
  }
  TimePoint last_reading() const {
    std::lock_guard lock(mutex_);
    return last_reading_;
  }

 private:
  mutable std::mutex mutex_;
  // nullopt means the clock runs in real time; set means it is stopped at that point.
  mutable std::optional<TimePoint> stopped_at_;
  std::chrono::milliseconds step_per_reading_{0};
  mutable TimePoint last_reading_;
};

// A model hub on 127.0.0.1 standing in for both download hosts of the catalog. Events are stamped
// with the download clock's reading that preceded them.
class ModelDownload : public ::testing::Test {
 protected:
  // The config goes through with_hub_and_clock, so every download in this fixture reaches hub_ and
  // reads clock_. hub_, clock_ and events_ are declared above manager_ and so already exist when
  // it is built.
  explicit ModelDownload(ModelDownloadConfig config = {})
      : manager_(events_, app_data_.path(), with_hub_and_clock(std::move(config), hub_, clock_)) {}

  static ModelDownloadConfig with_hub_and_clock(ModelDownloadConfig config, const FakeHttpServer& hub,
                                                std::shared_ptr<const core::IClock> clock) {
    config.base_url_override = hub.base_url();
    config.clock = std::move(clock);
    return config;
  }
  // The answer, given only after connecting and waiting for the server took a second on the
  // (stopped) download clock.
  testing::FakeHttpServer::Handler after_slow_set_up(FakeResponse response) {
    // The stopped clock moves only here, before the body, so any progress event besides the final
    // one could only come from counting this second.
    return [this, response](const testing::RecordedRequest&) {
      clock_->advance(1s);
      return response;
    };
  }
  std::string download_error(std::string_view id) {
    const auto result = manager_.download_model(id);
    // An empty string stands for success, so tests can compare the result against expected texts
    // in one EXPECT_EQ.
    return result ? "" : result.error().message();
  }
  // Starts a download on its own thread; the future holds its error text ("" on success).
  std::future<std::string> start_download(std::string id) {
    // std::async with launch::async runs on its own thread, and the future's destructor waits for
    // it, so a test cannot leave with the download still running.
    return std::async(std::launch::async, [this, id] { return download_error(id); });
  }
  std::set<std::string> models_folder() const {
    std::set<std::string> names;
    // Lists only top-level names, so a directory model shows up as one entry.
    for (const auto& entry : fs::directory_iterator(manager_.models_dir())) names.insert(entry.path().filename());
    return names;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(manager_.models_dir() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> downloading_ids() {
    std::vector<std::string> ids;
    for (const auto& model : manager_.list_models())
      if (model.is_downloading) ids.push_back(model.id);
    return ids;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events_.all()) names.push_back(name);
    return names;
  }

  testing::TempDir app_data_;
  std::shared_ptr<DownloadClock> clock_ = std::make_shared<DownloadClock>();
  // The lambda holds its own shared_ptr to the clock, so every event is stamped with the reading
  // taken just before it was decided.
  testing::RecordingEvents events_{[clock = clock_] { return clock->last_reading(); }};
  FakeHttpServer hub_;
  ModelManager manager_;
};

TEST_F(ModelDownload, FileModelFollowsRedirectThrottlesProgressAndEndsAtOneHundredPercent) {
  // Eleven chunks of 1000 and a last one of 500 give 11,500 bytes, matching the declared length.
  std::vector<std::string> chunks(12, std::string(1000, 'w'));
  chunks.back() = std::string(500, 'z');
  hub_.on("GET", kTinyPath, [](const testing::RecordedRequest&) {
    return FakeResponse{.status = 302, .headers = {{"Location", "/cdn/tiny"}}};
  });
  // The 302 from the catalog path sends the client to /cdn/tiny, which streams the body 30 ms per
  // chunk in real time.
  hub_.on("GET", "/cdn/tiny", streamed(chunks, 30ms, 11'500));

  ASSERT_EQ(download_error("whisper-tiny"), "");

  // The last request is the redirected one, so the header must also be sent after the redirect.
  EXPECT_EQ(hub_.last_request().header("User-Agent"), "Tamberly/1.0.0");
  EXPECT_EQ(read("ggml-tiny.bin"), std::string(11'000, 'w') + std::string(500, 'z'));
  EXPECT_EQ(models_folder(), (std::set<std::string>{"ggml-tiny.bin"}));

  const auto progress = events_.events("model-download-progress");
  ASSERT_GE(progress.size(), 2u);
  // Consecutive events must be at least 100 ms apart by the reading taken before each. The final
  // event is sent at the end regardless of the gap, so the loop stops short of it.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_GE(progress[i].at - progress[i - 1].at, 100ms) << "event " << i;
  }
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    const auto& payload = progress[i].payload;
    EXPECT_EQ(payload["total"], 11'500);
    EXPECT_LE(payload["downloaded"].get<std::uint64_t>(), 11'500u);
    // For example, 5000 downloaded bytes of 11,500 must report 43.478...%.
    EXPECT_DOUBLE_EQ(payload["percentage"].get<double>(), payload["downloaded"].get<double>() / 11'500 * 100.0);
  }
  // 11,000 w plus 500 z give 11,500 of 11,500; the text also fixes the key order and 100.0 as a
  // floating value.
  EXPECT_EQ(progress.back().text, R"({"modelId":"whisper-tiny","downloaded":11500,"total":11500,"percentage":100.0})");
  const auto names = event_names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), "model-download-complete");
  // The complete event's payload is only the model id as a JSON string.
  EXPECT_EQ(events_.payloads("model-download-complete"), std::vector<nlohmann::json>{"whisper-tiny"});
  EXPECT_TRUE(downloading_ids().empty());
}

TEST_F(ModelDownload, WithoutContentLengthProgressShowsNoTotalUntilTheEnd) {
  clock_->stop(100ms);  // every chunk finds the next progress event due
  hub_.on("GET", kTinyPath, streamed(std::vector<std::string>(6, std::string(700, 'a')), 40ms, std::nullopt));
  ASSERT_EQ(download_error("whisper-tiny"), "");

  // Six chunks of 700 bytes give 4200. Until the end the total is unknown, so it is reported as 0
  // with 0% progress; the final event sets the total to what arrived.
  const auto progress = events_.payloads("model-download-progress");
  ASSERT_GE(progress.size(), 2u);
  for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["total"], 0);
    EXPECT_EQ(progress[i]["percentage"], 0.0);
  }
  EXPECT_EQ(
      progress.back(),
      (nlohmann::json{{"modelId", "whisper-tiny"}, {"downloaded", 4200}, {"total", 4200}, {"percentage", 100.0}}));
}

TEST_F(ModelDownload, QuickTransferSendsOnlyTheFinalProgressEvent) {
  // The body arrives at once; connecting and waiting for the answer are no part of the transfer.
  clock_->stop();
  // stop() with no step means time moves only through the handler's one-second advance, before the
  // body, so the whole transfer takes no time.
  hub_.on("GET", kTinyPath, after_slow_set_up(FakeResponse::text(200, "tiny weights", "application/octet-stream")));
  ASSERT_EQ(download_error("whisper-tiny"), "");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"model-download-progress", "model-download-complete"}));
  EXPECT_EQ(events_.payloads("model-download-progress").front()["percentage"], 100.0);
}

TEST_F(ModelDownload, FailuresBeforeTheBodyCreateNothingAndSendNoEvent) {
  hub_.on("GET", kTinyPath, FakeResponse::text(404, "Entry not found"));
  // 599 has no standard reason phrase, so the detail shows a placeholder in place of a name.
  hub_.on("GET", kBasePath, FakeResponse::text(599, "odd"));
  const struct {
    std::string id;
    std::string detail;
  } cases[] = {
      {"whisper-tiny", "ダウンロードエラー (HTTP 404 Not Found)"},
      {"whisper-base", "ダウンロードエラー (HTTP 599 <unknown status code>)"},
      {"whisper-nope", "不明なモデルID: whisper-nope"},
      {"Whisper-Tiny", "不明なモデルID: Whisper-Tiny"},
  };
  for (const auto& [id, detail] : cases) {
    // Unknown ids, including a change of case, fail before any request is made.
    EXPECT_EQ(download_error(id), kFailurePrefix + detail);
  }
  EXPECT_TRUE(models_folder().empty());
  EXPECT_TRUE(events_.all().empty());
  EXPECT_TRUE(downloading_ids().empty());
}

TEST_F(ModelDownload, UnreachableHubFailsTheRequest) {
  // A separate manager pointing at a port with no server; it shares the app-data folder, so
  // models_folder() still sees its folder.
  ModelManager manager(events_, app_data_.path(),
                       {.base_url_override = "http://127.0.0.1:" + std::to_string(testing::unused_local_port())});
  const auto result = manager.download_model("whisper-tiny");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with(std::string(kFailurePrefix) + "ダウンロードリクエスト失敗: "))
      << result.error().message();
  EXPECT_TRUE(models_folder().empty());
}

TEST_F(ModelDownload, ShortBodyFailsAndTheNextAttemptStartsOver) {
  // Only 11 bytes arrive against a declared 5000, so the body ends early and the download fails
  // with a chunk error.
  hub_.on("GET", kTinyPath, streamed({"first half "}, 0ms, 5000));
  const std::string error = download_error("whisper-tiny");
  EXPECT_TRUE(error.starts_with(std::string(kFailurePrefix) + "ダウンロードチャンクエラー: ")) << error;
  EXPECT_TRUE(models_folder().empty()) << "the partial file goes with the failure";
  EXPECT_TRUE(events_.payloads("model-download-complete").empty());

  hub_.on("GET", kTinyPath, FakeResponse::text(200, "whole", "application/octet-stream"));
  // The retry must not append to the failed attempt: the file holds exactly the new body.
  ASSERT_EQ(download_error("whisper-tiny"), "");
  EXPECT_EQ(models_folder(), (std::set<std::string>{"ggml-tiny.bin"}));
  EXPECT_EQ(read("ggml-tiny.bin"), "whole");
}

TEST_F(ModelDownload, CancelStopsTheTransferAndRemovesThePartialFile) {
  // A hundred chunks 50 ms apart take about five seconds, leaving time to cancel mid-transfer.
  hub_.on("GET", kTinyPath, streamed(std::vector<std::string>(100, std::string(100, 'c')), 50ms, 10'000));
  auto running = start_download("whisper-tiny");
  ASSERT_TRUE(hub_.wait_for_requests(1, 5s));
  while (!fs::exists(manager_.models_dir() / "ggml-tiny.bin.partial")) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(downloading_ids(), std::vector<std::string>{"whisper-tiny"});

  manager_.cancel_download();
  EXPECT_EQ(running.get(), std::string(kFailurePrefix) + "ダウンロードがキャンセルされました");
  EXPECT_TRUE(models_folder().empty());
  EXPECT_EQ(events_.payloads("model-download-cancelled"), std::vector<nlohmann::json>{"whisper-tiny"});
  EXPECT_TRUE(events_.payloads("model-download-complete").empty());
  EXPECT_TRUE(downloading_ids().empty());

  // A cancel with nothing running does not reach the next download.
  manager_.cancel_download();
  hub_.on("GET", kTinyPath, FakeResponse::text(200, "weights", "application/octet-stream"));
  EXPECT_EQ(download_error("whisper-tiny"), "");
}

TEST_F(ModelDownload, StalledServerCanBeCancelled) {
  const fs::path partial = manager_.models_dir() / "ggml-tiny.bin.partial";
  const struct {
    std::string what;
    FakeResponse response;
    bool body_begun;  // the stall comes after the first bytes were written
  } cases[] = {
      {"no answer at all", FakeResponse{.delay = 60s}, false},
      {"body stops", streamed({"some bytes", "never sent"}, 60s, 1000), true},
  };
  for (const auto& [what, response, body_begun] : cases) {
    SCOPED_TRACE(what);
    // Clears earlier requests so that wait_for_requests(1) counts only this case's request.
    hub_.clear_requests();
    hub_.on("GET", kTinyPath, response);
    auto running = start_download("whisper-tiny");
    ASSERT_TRUE(hub_.wait_for_requests(1, 5s));
    if (body_begun) {
      while (!fs::exists(partial)) std::this_thread::sleep_for(5ms);
    }
    manager_.cancel_download();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "the cancel must end a stalled transfer";
    EXPECT_EQ(running.get(), std::string(kFailurePrefix) + "ダウンロードがキャンセルされました");
    EXPECT_TRUE(models_folder().empty());
  }
}

class ModelDownloadStallLimit : public ModelDownload {
 protected:
  // A one-second stall limit, so a body that pauses for 60 s fails long before its next chunk.
  ModelDownloadStallLimit() : ModelDownload({.stall_timeout_ms = 1000ms}) {}
};

TEST_F(ModelDownloadStallLimit, DeadConnectionEndsTheDownload) {
  hub_.on("GET", kTinyPath, streamed({"some bytes", "never sent"}, 60s, 1000));
  const std::string error = download_error("whisper-tiny");
  // The stall is reported as a chunk error and clears the downloading flag.
  EXPECT_TRUE(error.starts_with(std::string(kFailurePrefix) + "ダウンロードチャンクエラー: ")) << error;
  EXPECT_TRUE(downloading_ids().empty());
}

TEST_F(ModelDownload, OneDownloadAtATime) {
  // Runs until it is cancelled, however long the checks below take.
  hub_.on("GET", kTinyPath, streamed({"x", "never sent"}, 60s, 100));
  // whisper-small is already present, so its request below must succeed without a download.
  std::ofstream(manager_.models_dir() / "ggml-small.bin") << "present";
  auto running = start_download("whisper-tiny");
  ASSERT_TRUE(hub_.wait_for_requests(1, 5s));

  // While whisper-tiny runs, another download is refused, a present model reports success, and the
  // running model cannot be deleted.
  EXPECT_EQ(download_error("whisper-base"), std::string(kFailurePrefix) + "別のモデルがダウンロード中です");
  EXPECT_EQ(download_error("whisper-small"), "") << "a present model needs no download";
  EXPECT_EQ(downloading_ids(), std::vector<std::string>{"whisper-tiny"});
  const auto refused = manager_.delete_model("whisper-tiny");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            std::string(kFailurePrefix) + "ダウンロード中のモデルは削除できません: whisper-tiny");
  // Only the running download ever reached the hub, so the present model made no request.
  EXPECT_EQ(hub_.request_count(), 1u);

  manager_.cancel_download();
  // get() waits until the cancelled download has fully ended before the flag is checked.
  running.get();
  EXPECT_TRUE(downloading_ids().empty());
}

TEST_F(ModelDownload, DirectoryModelIsUnpackedIntoPlace) {
  clock_->stop();  // a quick transfer: no progress event before the archive is unpacked
  hub_.on(
      "GET", kSenseVoicePath,
      after_slow_set_up(FakeResponse::text(
          200, testing::make_tar_gz({{"sense-voice/model.int8.onnx", "onnx"}, {"sense-voice/tokens.txt", "tokens"}}),
          "application/gzip")));
  ASSERT_EQ(download_error("sensevoice-small"), "");

  EXPECT_EQ(models_folder(), (std::set<std::string>{"sense-voice-int8"}));
  EXPECT_EQ(read("sense-voice-int8/tokens.txt"), "tokens");
  // Extraction events come before the final progress and complete events, and the archive's
  // .partial is gone, leaving only the model folder.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"model-extraction-started", "model-extraction-completed",
                                                     "model-download-progress", "model-download-complete"}));
  EXPECT_EQ(events_.payloads("model-extraction-started"), std::vector<nlohmann::json>{"sensevoice-small"});
  EXPECT_TRUE(manager_.list_models().back().is_downloaded);
}

TEST_F(ModelDownload, DamagedArchiveReportsTheExtractionFailure) {
  hub_.on("GET", kSenseVoicePath, FakeResponse::text(200, "not an archive", "application/gzip"));
  const std::string error = download_error("sensevoice-small");
  EXPECT_TRUE(error.starts_with(std::string(kFailurePrefix) + "アーカイブの展開に失敗: ")) << error;

  const auto failed = events_.events("model-extraction-failed");
  ASSERT_EQ(failed.size(), 1u);
  // The failure event carries the same text the call returned, along with the model id; the raw
  // text starts with the error key.
  EXPECT_EQ(failed[0].payload, (nlohmann::json{{"error", error}, {"modelId", "sensevoice-small"}}));
  EXPECT_TRUE(failed[0].text.starts_with(R"({"error":)"));
  EXPECT_TRUE(events_.payloads("model-download-complete").empty());
  EXPECT_FALSE(manager_.list_models().back().is_downloaded);
  EXPECT_TRUE(models_folder().empty()) << "neither the archive nor the work folder stays";
}

// Content that does not compress, so that cutting its archive cuts into the data.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

FakeResponse archive_response(const std::vector<testing::TarEntry>& entries) {
  return FakeResponse::text(200, testing::make_tar_gz(entries), "application/gzip");
}

// Bodies that stop arriving end the download after a second rather than thirty.
class ModelDownloadFailures : public ModelDownload {
 protected:
  // A one-second stall limit instead of the default keeps the stalling case short.
  ModelDownloadFailures() : ModelDownload({.stall_timeout_ms = 1000ms}) {}

  // Downloads `id` from `response` and checks that the failure left nothing in the models folder.
  void expect_failure_leaves_nothing(const std::string& id, const std::string& path, const FakeResponse& response,
                                     const std::string& detail) {
    // Each call replaces the handler for `path`, so every case in a loop answers with its own
    // response.
    hub_.on("GET", path, response);
    const std::string error = download_error(id);
    EXPECT_TRUE(error.starts_with(kFailurePrefix + detail)) << error;
    EXPECT_TRUE(models_folder().empty()) << "no .partial, no .extracting";
    EXPECT_TRUE(events_.payloads("model-download-complete").empty());
    EXPECT_TRUE(downloading_ids().empty());
  }
};

TEST_F(ModelDownloadFailures, EveryBrokenBodyLeavesNothingBehind) {
  // 200,000 incompressible bytes, so half of the archive ends inside the entry's data.
  const std::string whole = testing::make_tar_gz({{"pkg/model.onnx", noise(200'000)}});
  const struct {
    std::string what;
    std::string id;
    std::string path;
    FakeResponse response;
    std::string detail;
  } cases[] = {
      {"truncated archive", "sensevoice-small", kSenseVoicePath,
       FakeResponse::text(200, whole.substr(0, whole.size() / 2), "application/gzip"), "アーカイブの展開に失敗: "},
      {"not gzip", "sensevoice-small", kSenseVoicePath, FakeResponse::text(200, "<html>not found</html>", "text/html"),
       "アーカイブの展開に失敗: "},
      {"empty archive body", "sensevoice-small", kSenseVoicePath, FakeResponse::text(200, "", "application/gzip"),
       "ダウンロードしたファイルが空です"},
      {"empty model body", "whisper-tiny", kTinyPath, FakeResponse::text(200, "", "application/octet-stream"),
       "ダウンロードしたファイルが空です"},
      {"archive shorter than its Content-Length", "sensevoice-small", kSenseVoicePath,
       streamed({whole.substr(0, 1000)}, 0ms, whole.size()), "ダウンロードチャンクエラー: "},
      {"model shorter than its Content-Length", "whisper-tiny", kTinyPath, streamed({"first half"}, 0ms, 5000),
       "ダウンロードチャンクエラー: "},
      {"archive stalls", "sensevoice-small", kSenseVoicePath,
       streamed({whole.substr(0, 1000), whole.substr(1000)}, 60s, whole.size()), "ダウンロードチャンクエラー: "},
  };
  for (const auto& [what, id, path, response, detail] : cases) {
    SCOPED_TRACE(what);
    expect_failure_leaves_nothing(id, path, response, detail);
  }
}

TEST_F(ModelDownloadFailures, EveryRefusedArchiveLeavesNothingBehind) {
  using Kind = testing::TarEntry::Kind;
  const std::string outside = (app_data_.path() / "outside.txt").string();
  // From the work folder models/sensevoice-small.extracting, pkg/../../outside.txt resolves to the
  // models folder itself, as does the link ../.. from pkg. So models_folder().empty() catches
  // those escapes, and the check below covers the absolute path in app_data_.
  const std::vector<std::pair<std::string, std::vector<testing::TarEntry>>> cases = {
      {"parent component", {{"pkg/model.onnx", "w"}, {"pkg/../../outside.txt", "escaped"}}},
      {"absolute path", {{"pkg/model.onnx", "w"}, {outside, "escaped"}}},
      {"link out", {{"pkg/model.onnx", "w"}, {"pkg/up", "../..", Kind::Symlink}, {"pkg/up/outside.txt", "x"}}},
      {"fifo", {{"pkg/model.onnx", "w"}, {"pkg/pipe", "", Kind::Fifo}}},
      {"device", {{"pkg/model.onnx", "w"}, {"pkg/null", "", Kind::CharDevice}}},
      {"a lone link named like the model folder", {{"sense-voice-int8", "missing", Kind::Symlink}}},
  };
  for (const auto& [what, entries] : cases) {
    SCOPED_TRACE(what);
    expect_failure_leaves_nothing("sensevoice-small", kSenseVoicePath, archive_response(entries),
                                  "アーカイブの展開に失敗: ");
    EXPECT_FALSE(fs::exists(app_data_.path() / "outside.txt"));
    EXPECT_FALSE(manager_.list_models().back().is_downloaded);
  }
}

// The catalog gives the model 160 MB; as if it said 1.6 MB, so that a test archive can exceed it.
class ModelDownloadSizeLimit : public ModelDownload {
 protected:
  // 160 MB times 0.01 is about 1.6 MB of unpacked data allowed.
  ModelDownloadSizeLimit() : ModelDownload({.max_unpacked_size_ratio = 0.01}) {}
};

TEST_F(ModelDownloadSizeLimit, AnArchiveFarLargerThanTheModelFailsCleanly) {
  // About 1.6 MiB allowed: a model of 1 MiB unpacks, one of 32 MiB (a 32 KiB download) does not.
  hub_.on("GET", kSenseVoicePath, archive_response({{"pkg/model.onnx", std::string(32 << 20, '\0')}}));
  const std::string error = download_error("sensevoice-small");
  EXPECT_EQ(error,
            std::string(kFailurePrefix) + "アーカイブの展開に失敗: the archive unpacks to more than 1677721 bytes");
  EXPECT_TRUE(models_folder().empty());
  EXPECT_EQ(events_.payloads("model-extraction-failed").size(), 1u);
  EXPECT_FALSE(manager_.list_models().back().is_downloaded);

  hub_.on("GET", kSenseVoicePath, archive_response({{"pkg/model.onnx", std::string(1 << 20, 'w')}}));
  ASSERT_EQ(download_error("sensevoice-small"), "");
  EXPECT_EQ(models_folder(), std::set<std::string>{"sense-voice-int8"});
}

// Follows the unpack: the first block written stops it until the test has sent its cancel.
class ModelDownloadUnpackCancel : public ModelDownload {
 protected:
  ModelDownloadUnpackCancel()
      : ModelDownload({.on_unpacked = [this](std::uint64_t unpacked_bytes) { on_unpacked(unpacked_bytes); }}) {}

  void on_unpacked(std::uint64_t unpacked_bytes) {
    blocks_.fetch_add(1);
    last_unpacked_bytes_ = unpacked_bytes;
    // Only the first block signals the test and then blocks the unpack until the cancel is sent;
    // later blocks are just counted.
    if (blocks_.load() == 1) {
      unpacking_.set_value();
      // Bounded only so that a broken test ends; the test answers at once.
      cancel_sent_.get_future().wait_for(30s);
    }
  }

  // Set when the first block is written, which tells the test that the unpack is under way.
  std::promise<void> unpacking_;
  // Set by the test once cancel_download has returned, which lets the blocked unpack go on.
  std::promise<void> cancel_sent_;
  std::atomic<int> blocks_{0};
  std::atomic<std::uint64_t> last_unpacked_bytes_{0};
};

TEST_F(ModelDownloadUnpackCancel, ACancelDuringTheUnpackOfALargeEntryEndsTheDownloadAsCancelled) {
  // 16 MiB in one entry needs many blocks, so a cancel after the first block lands inside the
  // entry.
  constexpr std::size_t kLargeEntryBytes = 16 << 20;
  hub_.on("GET", kSenseVoicePath, archive_response({{"pkg/model.onnx", std::string(kLargeEntryBytes, '\0')}}));
  auto running = start_download("sensevoice-small");
  ASSERT_EQ(unpacking_.get_future().wait_for(30s), std::future_status::ready) << "the unpack never began";
  // The work folder exists while the unpack is blocked in the hook.
  EXPECT_TRUE(fs::is_directory(manager_.models_dir() / "sensevoice-small.extracting"));
  manager_.cancel_download();
  cancel_sent_.set_value();

  EXPECT_EQ(running.get(), std::string(kFailurePrefix) + "ダウンロードがキャンセルされました");
  // The hook ran only once, so the cancel was seen before another block was written.
  EXPECT_EQ(blocks_.load(), 1) << "no block is written after the cancel";
  EXPECT_LT(last_unpacked_bytes_.load(), kLargeEntryBytes);
  EXPECT_TRUE(models_folder().empty());
  EXPECT_EQ(events_.payloads("model-download-cancelled"), std::vector<nlohmann::json>{"sensevoice-small"});
  // A cancel during the unpack is reported only as cancelled, never as a failed or completed
  // extraction.
  EXPECT_TRUE(events_.payloads("model-extraction-failed").empty());
  EXPECT_TRUE(events_.payloads("model-extraction-completed").empty());
  EXPECT_TRUE(events_.payloads("model-download-complete").empty());
  EXPECT_FALSE(manager_.list_models().back().is_downloaded);
  EXPECT_TRUE(downloading_ids().empty());
}

}  // namespace
}  // namespace tamberly::services
