// The offline engine with scripted speech engines: which models it loads and releases, the events
// it sends, the idle unload by a hand-set wall clock, and what a failing or throwing engine leaves.
// The real Whisper engine runs through it in offline_engine_whisper_test.cpp.
#include "services/offline_engine.h"

#include "log_capture.h"
#include "recording_events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tamberly::services {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Steady time is real, but system time is a hand-set millisecond count that the tests move forward
// and back to drive idle unloading. It is atomic because the watcher thread reads it while the
// test writes it.
class WallClock final : public core::IClock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point system_now() const override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms_.load()));
  }
  void set_ms(std::int64_t ms) { now_ms_ = ms; }
  // A negative step sets the clock back, as the idle test does.
  void advance_ms(std::int64_t ms) { now_ms_ += ms; }

 private:
  std::atomic<std::int64_t> now_ms_{1'800'000'000'000};
};

// What the scripted engines did, in order: "load A", "release A", "run A lang=ja prompt=-".
class Journal {
 public:
  // Guarded by a mutex because engines log from several threads at once in the concurrent test.
  void add(std::string line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  // Copies the lines under the lock, then counts the exact matches outside it.
  std::size_t count(const std::string& line) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::ranges::count(all, line));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The model path's file name says how the engine behaves: "fail" fails to load, "throw-load"
// throws while loading, "error" reports an engine error, "throw" and "throw-any" throw while
// transcribing, "slow" takes a moment to load. The model id is the path's stem.
class ScriptedEngine final : public speech::SpeechEngine {
 public:
  // hold may be null; when set, every transcription waits at that latch, so a test can look at the
  // engine while a run is in progress.
  ScriptedEngine(std::string model, std::string behaviour, Journal& journal, std::latch* hold)
      : model_(std::move(model)), behaviour_(std::move(behaviour)), journal_(journal), hold_(hold) {}
  // Logging "release" on destruction lets tests see when an engine leaves memory relative to the
  // next load.
  ~ScriptedEngine() override { journal_.add("release " + model_); }

  speech::EngineInfo engine_info() const override { return {.name = "Scripted", .id = "scripted"}; }

  speech::EngineResult<speech::TranscriptionResult> transcribe_samples(std::span<const float> samples,
                                                                       const speech::SpeechParams& params) override {
    journal_.add("run " + model_ + " lang=" + params.language.value_or("-") +
                 " prompt=" + params.initial_prompt.value_or("-"));
    // The journal line is written before the wait, so a test can poll for it to know the run has
    // started.
    if (hold_ != nullptr) hold_->arrive_and_wait();
    if (behaviour_ == "throw") throw std::runtime_error("index out of range");
    if (behaviour_ == "throw-any") throw 42;
    if (behaviour_ == "error") return std::unexpected(speech::EngineError::Inference("Failed to run the encoder."));
    // The text keeps its spaces and ends with the sample count, e.g. " base heard 1600 " for the
    // 1600 samples of request().
    return speech::TranscriptionResult{.text = " " + model_ + " heard " + std::to_string(samples.size()) + " ",
                                       .segments = std::nullopt};
  }

 private:
  std::string model_;
  std::string behaviour_;
  Journal& journal_;
  std::latch* hold_;
};

class OfflineEngineTest : public ::testing::Test {
 protected:
  // IdleWatcher::None starts no background thread, so these tests trigger idle unloading
  // themselves through unload_if_idle. A null usage means the engine is given no ModelUsage.
  std::unique_ptr<OfflineTranscriptionEngine> make_engine(std::shared_ptr<ModelUsage> usage = nullptr) {
    return std::make_unique<OfflineTranscriptionEngine>(OfflineEngineOptions{
        .events = events_,
        .clock = clock_,
        .usage = std::move(usage),
        .load = [this](models::EngineType, const std::filesystem::path& path) { return load(path); },
        .watcher = IdleWatcher::None,
    });
  }

  // For "/models/base.ok" the stem "base" is the model id and substr(1) drops the dot from ".ok"
  // to give "ok". A path without an extension would make substr(1) throw std::out_of_range, so
  // request() always appends one.
  speech::EngineResult<std::unique_ptr<speech::SpeechEngine>> load(const std::filesystem::path& path) {
    const std::string model = path.stem().string();
    const std::string behaviour = path.extension().string().substr(1);
    journal_.add("load " + model);
    // The pause widens the window in which concurrent requests could each start a load.
    if (behaviour == "slow") std::this_thread::sleep_for(50ms);
    if (behaviour == "fail")
      return std::unexpected(speech::EngineError::Inference("Failed to create a new whisper context."));
    if (behaviour == "throw-load") throw std::runtime_error("bad_alloc while reading");
    return std::make_unique<ScriptedEngine>(model, behaviour, journal_, hold_);
  }

  // The path joins id and behaviour, "/models/<id>.<behaviour>", which load() splits back apart;
  // the 1600 samples of 0.1 give the count seen in the results.
  static OfflineTranscriptionRequest request(const std::string& model_id, const std::string& behaviour = "ok",
                                             models::EngineType type = models::EngineType::Whisper) {
    return {.model_id = model_id,
            .engine_type = type,
            .model_path = "/models/" + model_id + "." + behaviour,
            .samples = std::vector<float>(1600, 0.1f),
            .language = "ja",
            .initial_prompt = std::nullopt};
  }

  std::vector<json> model_events() const { return events_->payloads("model-state-changed"); }

  // An absent id or error is written as JSON null, the same shape the engine's payloads are
  // compared against.
  static json state(const char* type, std::optional<std::string> model_id, std::optional<std::string> error = {}) {
    return {{"eventType", type},
            {"modelId", model_id ? json(*model_id) : json(nullptr)},
            {"error", error ? json(*error) : json(nullptr)}};
  }

  // Shared pointers because the engine options hold them too; the failed-load test swaps events_
  // for a fresh recorder before building each engine.
  std::shared_ptr<testing::RecordingEvents> events_ = std::make_shared<testing::RecordingEvents>();
  std::shared_ptr<WallClock> clock_ = std::make_shared<WallClock>();
  Journal journal_;
  // load() reads this when it creates an engine, so it must be set before the first transcription.
  std::latch* hold_ = nullptr;
};

TEST_F(OfflineEngineTest, SameModelTwiceLoadsItOnceAndAnotherModelReplacesIt) {
  auto engine = make_engine();
  EXPECT_EQ(engine->run_offline_transcription(request("base")), " base heard 1600 ");
  EXPECT_EQ(engine->run_offline_transcription(request("base")), " base heard 1600 ");
  // Reusing the loaded model sends no further events.
  EXPECT_EQ(model_events(), (std::vector{state("loading_started", "base"), state("loading_completed", "base")}));
  EXPECT_EQ(engine->model_status(), (models::ModelStatus{.loaded_model_id = "base", .is_loaded = true}));

  EXPECT_EQ(engine->run_offline_transcription(request("small")), " small heard 1600 ");
  EXPECT_EQ(model_events(), (std::vector{state("loading_started", "base"), state("loading_completed", "base"),
                                         state("loading_started", "small"), state("loading_completed", "small")}));
  // The first model leaves memory before the second is read.
  EXPECT_EQ(journal_.lines(),
            (std::vector<std::string>{"load base", "run base lang=ja prompt=-", "run base lang=ja prompt=-",
                                      "release base", "load small", "run small lang=ja prompt=-"}));
  EXPECT_EQ(engine->model_status(), (models::ModelStatus{.loaded_model_id = "small", .is_loaded = true}));
}

// The message prefix follows the engine type of the request, not what the loader did; after a
// failure the status keeps the previous id but not as loaded.
TEST_F(OfflineEngineTest, FailedLoadReportsTheErrorKeepsThePreviousIdAndTheNextRequestLoadsAgain) {
  std::unique_ptr<OfflineTranscriptionEngine> engine;
  const struct {
    models::EngineType type;
    const char* behaviour;
    std::string message;
  } failures[] = {
      {models::EngineType::Whisper, "fail",
       "モデルのロードに失敗しました: Whisperモデルのロードに失敗: inference error: Failed to create a new whisper "
       "context."},
      {models::EngineType::SenseVoice, "throw-load",
       "モデルのロードに失敗しました: SenseVoiceモデルのロードに失敗: bad_alloc while reading"},
      {models::EngineType::Parakeet, "fail",
       "モデルのロードに失敗しました: Parakeetモデルのロードに失敗: inference error: Failed to create a new whisper "
       "context."},
  };
  for (const auto& failure : failures) {
    events_ = std::make_shared<testing::RecordingEvents>();
    // The old engine is destroyed before the next one is built, so only one engine exists at a
    // time.
    engine = nullptr;
    engine = make_engine();
    ASSERT_TRUE(engine->run_offline_transcription(request("base")));
    const auto result = engine->run_offline_transcription(request("broken", failure.behaviour, failure.type));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), core::AppError::Kind::ModelLoad);
    EXPECT_EQ(result.error().message(), failure.message);
    EXPECT_EQ(model_events(),
              (std::vector{state("loading_started", "base"), state("loading_completed", "base"),
                           state("loading_started", "broken"), state("loading_failed", "broken", failure.message)}));
    EXPECT_EQ(engine->model_status(), (models::ModelStatus{.loaded_model_id = "base"}));
  }
  // The previous model is loaded afresh on its next use.
  EXPECT_EQ(engine->run_offline_transcription(request("base")), " base heard 1600 ");
  EXPECT_EQ(model_events().back(), state("loading_completed", "base"));
}

// An engine that returns an error stays loaded; one that throws is dropped.
TEST_F(OfflineEngineTest, EngineErrorKeepsTheEngineAndAThrowingEngineIsDroppedAndLoadedAgain) {
  auto engine = make_engine();
  auto result = engine->run_offline_transcription(request("base", "error"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "文字起こしエラー: 文字起こし失敗: inference error: Failed to run the encoder.");
  EXPECT_EQ(engine->model_status(), (models::ModelStatus{.loaded_model_id = "base", .is_loaded = true}));

  const struct {
    const char* behaviour;
    const char* message;
  } faults[] = {{"throw", "文字起こしエラー: エンジンパニック: index out of range"},
                {"throw-any", "文字起こしエラー: エンジンパニック: unknown panic"}};
  for (const auto& fault : faults) {
    testing::LogCapture logs;
    const auto before = model_events().size();
    // The id and the behaviour are the same word, so the journal's "release throw" names the
    // engine that threw.
    result = engine->run_offline_transcription(request(fault.behaviour, fault.behaviour));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), fault.message);
    EXPECT_EQ(logs.count(spdlog::level::err, "文字起こしエンジンがパニックしました"), 1u);
    EXPECT_EQ(engine->model_status(), models::ModelStatus{}) << "nothing stays loaded";
    // Its own load is announced; the fault is not.
    EXPECT_EQ(model_events().size(), before + 2);
    EXPECT_EQ(journal_.lines().back(), std::string("release ") + fault.behaviour);
  }
  // Ends with 2 loads of "throw": its first loop run and this one, since the dropped engine was
  // not kept.
  ASSERT_FALSE(engine->run_offline_transcription(request("throw", "throw")));
  EXPECT_EQ(journal_.count("load throw"), 2u) << "a dropped engine is loaded afresh";
}

TEST_F(OfflineEngineTest, PassesLanguageAndPromptAsTheEnginesExpect) {
  auto engine = make_engine();
  const struct {
    std::string language;
    std::optional<std::string> prompt;
    std::string seen;
  } cases[] = {
      {"auto", std::nullopt, "run base lang=- prompt=-"},
      {"Auto", "", "run base lang=Auto prompt=-"},
      {"ja", "Tamberly", "run base lang=ja prompt=Tamberly"},
  };
  for (const auto& c : cases) {
    auto wanted = request("base");
    wanted.language = c.language;
    wanted.initial_prompt = c.prompt;
    ASSERT_TRUE(engine->run_offline_transcription(wanted));
    EXPECT_EQ(journal_.lines().back(), c.seen);
  }
}

// The limit is strict: exactly 300000 ms idle keeps the model. Trace from the empty request at T:
// +300000, then -3600000, then +3600001 lands on T+300001, which is over the limit.
TEST_F(OfflineEngineTest, UnloadsAfterMoreThan300000MsWithoutUse) {
  auto engine = make_engine();
  ASSERT_TRUE(engine->run_offline_transcription(request("base")));

  clock_->advance_ms(300'000);
  engine->unload_if_idle();
  EXPECT_TRUE(engine->model_status().is_loaded);

  // An empty recording counts as use: the idle time starts again.
  EXPECT_EQ(engine->run_offline_transcription(OfflineTranscriptionRequest{.model_id = "base"}), "");
  clock_->advance_ms(300'000);
  engine->unload_if_idle();
  EXPECT_TRUE(engine->model_status().is_loaded);

  // A clock set back reads as no idle time at all.
  clock_->advance_ms(-3'600'000);
  engine->unload_if_idle();
  EXPECT_TRUE(engine->model_status().is_loaded);

  clock_->advance_ms(3'600'000 + 1);
  engine->unload_if_idle();
  EXPECT_EQ(engine->model_status(), models::ModelStatus{});
  EXPECT_EQ(model_events().back(), state("unloaded", std::nullopt));
  EXPECT_EQ(journal_.lines().back(), "release base");

  // Nothing loaded: nothing more to announce.
  clock_->advance_ms(600'000);
  engine->unload_if_idle();
  // loading_started, loading_completed and unloaded; an idle check with nothing loaded adds none.
  EXPECT_EQ(model_events().size(), 3u);
}

// Unlike make_engine, this engine keeps a watcher thread that checks every 5 ms.
TEST_F(OfflineEngineTest, WatcherThreadUnloadsAnIdleModelAndStopsWithTheEngine) {
  auto engine = std::make_unique<OfflineTranscriptionEngine>(OfflineEngineOptions{
      .events = events_,
      .clock = clock_,
      .load = [this](models::EngineType, const std::filesystem::path& path) { return load(path); },
      .watcher_interval = 5ms,
  });
  ASSERT_TRUE(engine->run_offline_transcription(request("base")));
  clock_->advance_ms(300'001);
  // The event is the watcher's last step, after the model is already released.
  const auto unloaded = state("unloaded", std::nullopt);
  // Polls for up to 1000 × 5 ms, because the watcher works on its own thread.
  for (int i = 0; i < 1000 && model_events().back() != unloaded; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(model_events().back(), unloaded);
  EXPECT_EQ(engine->model_status(), models::ModelStatus{});

  // The default look every ten seconds does not hold up the end of the program.
  engine = nullptr;
  testing::LogCapture logs;
  // These options set no watcher, so the default one runs; destroying the engine must stop it and
  // log its exit once.
  engine = std::make_unique<OfflineTranscriptionEngine>(OfflineEngineOptions{.events = events_});
  engine = nullptr;
  EXPECT_EQ(logs.count("オフラインエンジンウォッチャースレッドを終了しました"), 1u);
}

TEST_F(OfflineEngineTest, ConcurrentRequestsForOneModelLoadItOnceAndTakeTurnsWithIt) {
  auto engine = make_engine();
  constexpr int kRequests = 4;
  // The latch lets all four requests start together, so they race for the same slow load.
  std::latch start(kRequests);
  std::vector<std::future<core::AppResult<std::string>>> results;
  for (int i = 0; i < kRequests; ++i) {
    results.push_back(std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      return engine->run_offline_transcription(request("base", "slow"));
    }));
  }
  for (auto& result : results) EXPECT_EQ(result.get(), " base heard 1600 ");
  // Only one load happens, and the four runs take turns with the one engine.
  EXPECT_EQ(journal_.count("load base"), 1u);
  EXPECT_EQ(journal_.count("run base lang=ja prompt=-"), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(model_events(), (std::vector{state("loading_started", "base"), state("loading_completed", "base")}));
}

TEST_F(OfflineEngineTest, StatusDuringATranscriptionShowsTheModelOutOfItsSlot) {
  // Count 2: the engine's run arrives and waits, and the test's own arrive below releases both.
  std::latch running(2);
  hold_ = &running;
  auto engine = make_engine();
  auto result = std::async(std::launch::async, [&] { return engine->run_offline_transcription(request("base")); });
  // The engine waits in its run until the status was read.
  for (int i = 0; i < 400 && journal_.count("run base lang=ja prompt=-") == 0; ++i) std::this_thread::sleep_for(5ms);
  // While a run is in progress the engine is out of its slot, so the id shows but is_loaded is
  // false.
  EXPECT_EQ(engine->model_status(), (models::ModelStatus{.loaded_model_id = "base", .is_loaded = false}));
  // The watcher cannot unload what is in use.
  clock_->advance_ms(400'000);
  // 400000 ms is past the limit, yet the model in use is not unloaded.
  engine->unload_if_idle();
  running.arrive_and_wait();
  EXPECT_TRUE(result.get());
  // When the run ends, the engine is back in its slot and reads as loaded.
  EXPECT_EQ(engine->model_status(), (models::ModelStatus{.loaded_model_id = "base", .is_loaded = true}));
}

TEST_F(OfflineEngineTest, HeldModelCannotBeDeletedUntilUnloaded) {
  auto usage = std::make_shared<ModelUsage>();
  auto engine = make_engine(usage);
  ASSERT_TRUE(engine->run_offline_transcription(request("base")));
  // A loaded model holds an InUse lease in the shared registry, so a Deleting lease is refused
  // with InUse.
  EXPECT_EQ(usage->try_acquire("base", ModelUse::Deleting).error(), ModelUse::InUse);

  // An id other than the loaded one leaves the engine as it is.
  engine->unload_model("small");  // not the one held
  EXPECT_TRUE(engine->model_status().is_loaded);
  engine->unload_model("base");
  EXPECT_EQ(engine->model_status(), models::ModelStatus{});
  EXPECT_EQ(model_events().back(), state("unloaded", std::nullopt));

  // While it is deleted, it cannot be loaded.
  auto deleting = usage->try_acquire("base", ModelUse::Deleting);
  ASSERT_TRUE(deleting);
  // With a Deleting lease held, loading is refused before the loader is called, so the journal
  // still shows a single "load base".
  const auto refused = engine->run_offline_transcription(request("base"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "モデルのロードに失敗しました: Whisperモデルのロードに失敗: モデルは削除中です");
  EXPECT_EQ(journal_.count("load base"), 1u);
}

}  // namespace
}  // namespace tamberly::services
