/*
 * Runs offline transcriptions against a single engine held in slot_. A request borrows the engine,
 * loading it first through load when the slot holds another model or nothing. It transcribes with
 * no lock held, and return_engine puts the engine back or drops it; lent_model_ids_ and
 * engine_returned_ make a second request for the same model wait for the loan to end. load is
 * serialised by is_loading_ and loading_done_, frees the previous engine before reading the next,
 * and takes an InUse lease when a ModelUsage is given. A watcher thread calls unload_if_idle every
 * watcher_interval, comparing last_used_ms_ with the wall clock.
 */
#include "services/offline_engine.h"

#include "core/logging.h"
#include "core/thread_name.h"
#include "core/utf8.h"
#include "services/speech_engine_factory.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace tamberly::services {
namespace {

constexpr std::string_view kModelStateChangedEvent = "model-state-changed";
constexpr const char* kWatcherThreadName = "offline-engine-watcher";

auto log() {
  return core::logger("tamberly::services::offline_engine");
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Logs only whether a prompt exists, never its text: "none" when absent, "empty" for an empty
// string, "set" otherwise.
std::string_view prompt_state(const std::optional<std::string>& prompt) {
  if (!prompt) return "none";
  return prompt->empty() ? "empty" : "set";
}

// Ends a load on every path out of it, so that no waiter stays blocked.
class LoadingFlag {
 public:
  // The destructor ends a load on success and failure alike: it clears is_loading_ under the
  // loading mutex, then wakes every caller waiting in load.
  LoadingFlag(std::mutex& mutex, bool& is_loading, std::condition_variable& done)
      : mutex_(mutex), is_loading_(is_loading), done_(done) {}
  LoadingFlag(const LoadingFlag&) = delete;
  LoadingFlag& operator=(const LoadingFlag&) = delete;
  ~LoadingFlag() {
    {
      const std::lock_guard lock(mutex_);
      is_loading_ = false;
    }
    done_.notify_all();
  }

 private:
  std::mutex& mutex_;
  bool& is_loading_;
  std::condition_variable& done_;
};

}  // namespace

OfflineTranscriptionEngine::OfflineTranscriptionEngine(OfflineEngineOptions options) : options_(std::move(options)) {
  // Defaults are filled in here, so the rest of the code calls the clock, the event sink and the
  // loader without null checks.
  if (!options_.clock) options_.clock = std::make_shared<core::SystemClock>();
  if (!options_.events) options_.events = std::make_shared<core::NullEventSink>();
  if (!options_.load) options_.load = load_speech_engine;
  last_used_ms_ = now_ms();
  // With IdleWatcher::None no thread starts and watcher_ stays unjoinable, which the destructor
  // checks.
  if (options_.watcher == IdleWatcher::None) return;
  try {
    watcher_ = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
  } catch (const std::system_error& error) {
    // The engine works without it; the model then stays loaded until the program ends.
    log()->error("オフラインエンジンウォッチャースレッドの起動に失敗: {}", error.what());
  }
}

OfflineTranscriptionEngine::~OfflineTranscriptionEngine() {
  if (watcher_.joinable()) {
    // The stop request wakes the wait_for in watch through its stop token, so the join does not
    // wait out the watcher interval.
    watcher_.request_stop();
    watcher_.join();
  }
}

std::uint64_t OfflineTranscriptionEngine::now_ms() const {
  const auto ms = epoch_ms(options_.clock->system_now());
  // A clock before the epoch gives 0, so later unsigned arithmetic does not wrap.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool OfflineTranscriptionEngine::is_available(std::string_view model_id) const {
  const std::lock_guard slot(slot_mutex_);
  const std::lock_guard loaded_id(loaded_id_mutex_);
  // True only when loaded_model_id_ names this model and its engine is in the slot or out on loan;
  // load uses this after waiting to skip a load another caller just finished.
  if (loaded_model_id_ != model_id) return false;
  return slot_.has_value() || std::ranges::find(lent_model_ids_, model_id) != lent_model_ids_.end();
}

std::optional<OfflineTranscriptionEngine::HeldEngine> OfflineTranscriptionEngine::borrow_engine(
    std::string_view model_id) {
  std::unique_lock slot(slot_mutex_);
  // While this model's engine is out on loan the slot is empty, so without this wait the request
  // would find nothing and load the model a second time.
  engine_returned_.wait(slot, [&] { return std::ranges::find(lent_model_ids_, model_id) == lent_model_ids_.end(); });
  const std::lock_guard loaded_id(loaded_id_mutex_);
  if (!slot_ || loaded_model_id_ != model_id) return std::nullopt;
  // The loan is recorded so that is_available still reports the model while the slot is empty.
  lent_model_ids_.emplace_back(model_id);
  return std::exchange(slot_, std::nullopt);
}

void OfflineTranscriptionEngine::return_engine(HeldEngine held, bool fault) {
  std::optional<HeldEngine> dropped;
  {
    const std::lock_guard slot(slot_mutex_);
    if (const auto lent = std::ranges::find(lent_model_ids_, held.model_id); lent != lent_model_ids_.end()) {
      lent_model_ids_.erase(lent);
    }
    const std::lock_guard loaded_id(loaded_id_mutex_);
    // Example: a request borrows model "x", and another request then loads "y"; on return
    // loaded_model_id_ is "y", so "x"'s engine is dropped instead of overwriting the slot.
    const bool still_wanted = loaded_model_id_ == held.model_id && !slot_;
    if (fault) {
      // The id is cleared only if it still names this model, so the next request for it loads
      // afresh instead of counting on an engine that is gone.
      if (loaded_model_id_ == held.model_id) loaded_model_id_.reset();
      dropped = std::move(held);
    } else if (still_wanted) {
      slot_ = std::move(held);
    } else {
      dropped = std::move(held);
    }
    // A return counts as use, so the idle time runs from the end of the transcription.
    last_used_ms_ = now_ms();
  }
  engine_returned_.notify_all();
  // `dropped` releases its model here, outside the locks.
}

core::AppResult<std::string> OfflineTranscriptionEngine::run_offline_transcription(
    OfflineTranscriptionRequest request) {
  // Stamped before the empty check, so an empty recording also restarts the idle time.
  last_used_ms_ = now_ms();
  if (request.samples.empty()) return std::string();

  auto held = borrow_engine(request.model_id);
  if (!held) {
    if (auto loaded = load(request); !loaded) return std::unexpected(std::move(loaded.error()));
    // If another request borrows the freshly loaded engine first, this call waits for it to come
    // back.
    held = borrow_engine(request.model_id);
  }
  // The second borrow still finds nothing when the slot was emptied between the load and the
  // borrow, for example by unload_model.
  if (!held) return std::unexpected(core::AppError::Transcription("モデルがロードされていません"));
  return transcribe(std::move(*held), request);
}

core::AppResult<void> OfflineTranscriptionEngine::load(const OfflineTranscriptionRequest& request) {
  {
    std::unique_lock loading(loading_mutex_);
    loading_done_.wait(loading, [this] { return !is_loading_; });
    // Another caller may have loaded this model while we waited.
    if (is_available(request.model_id)) return {};
    // Set before the lock is released, so a concurrent caller waits instead of loading too.
    is_loading_ = true;
  }

  const auto engine_name = models::engine_type_log_name(request.engine_type);
  log()->info("オフラインモデルをロード中: {} ({})", request.model_id, engine_name);
  emit_model_state("loading_started", request.model_id, std::nullopt);

  std::optional<core::AppError> failure;
  {
    const LoadingFlag loading(loading_mutex_, is_loading_, loading_done_);

    // The previous model leaves memory before the next one is read.
    std::optional<HeldEngine> previous;
    {
      const std::lock_guard slot(slot_mutex_);
      // The old engine is taken out under the lock but destroyed just below, outside it, and
      // before options_.load reads the new model, so both are not in memory at once through the
      // slot.
      previous = std::exchange(slot_, std::nullopt);
    }
    previous.reset();

    const auto load_error = [&](std::string_view detail) {
      return core::AppError::ModelLoad(fmt::format("{}モデルのロードに失敗: {}", engine_name, detail));
    };
    HeldEngine loaded{.model_id = request.model_id, .engine = nullptr, .lease = std::nullopt};
    if (options_.usage) {
      // Refused only while the model is being deleted, which fails the load before its files are
      // read.
      auto lease = options_.usage->try_acquire(request.model_id, ModelUse::InUse);
      if (lease) {
        loaded.lease.emplace(std::move(*lease));
      } else {
        failure = load_error("モデルは削除中です");
      }
    }
    if (!failure) {
      // Error results and exceptions from the loader both end as AppError::ModelLoad.
      try {
        auto engine = options_.load(request.engine_type, request.model_path);
        if (engine) {
          loaded.engine = std::move(*engine);
        } else {
          failure = load_error(engine.error().message());
        }
      } catch (const std::exception& error) {
        failure = load_error(error.what());
      } catch (...) {
        failure = load_error("unknown error");
      }
    }
    // A loader that reports success with a null engine also counts as a failure.
    if (!failure && !loaded.engine) failure = load_error("the engine loader returned no engine");

    if (!failure) {
      {
        const std::lock_guard slot(slot_mutex_);
        slot_ = std::move(loaded);
      }
      {
        const std::lock_guard loaded_id(loaded_id_mutex_);
        // Written only after a successful load; a failed load leaves the previous id in place.
        loaded_model_id_ = request.model_id;
      }
      log()->info("オフラインモデルのロード完了: {}", request.model_id);
    }
  }

  // The outcome events are sent after LoadingFlag has ended the load, with no lock held.
  if (failure) {
    emit_model_state("loading_failed", request.model_id, failure->message());
    return std::unexpected(std::move(*failure));
  }
  emit_model_state("loading_completed", request.model_id, std::nullopt);
  return {};
}

core::AppResult<std::string> OfflineTranscriptionEngine::transcribe(HeldEngine held,
                                                                    const OfflineTranscriptionRequest& request) {
  log()->info("オフライン文字起こし開始 (model={}, language={}, samples={}, initial_prompt={})", request.model_id,
              request.language, request.samples.size(), prompt_state(request.initial_prompt));

  speech::SpeechParams params;
  // For "auto", params.language keeps its default.
  if (request.language != "auto") params.language = request.language;
  // An empty prompt is handled like no prompt.
  if (request.initial_prompt && !request.initial_prompt->empty()) params.initial_prompt = request.initial_prompt;

  std::optional<speech::EngineResult<speech::TranscriptionResult>> result;
  std::optional<std::string> fault;
  try {
    // Runs with no lock held; the borrowed engine belongs to this request alone until it is
    // returned.
    result = held.engine->transcribe_samples(request.samples, params);
  } catch (const std::exception& error) {
    fault = error.what();
  } catch (...) {
    fault = "unknown panic";
  }

  if (fault) {
    // An engine that failed this way is not trusted again: it is dropped and the next request
    // loads the model afresh.
    log()->error("文字起こしエンジンがパニックしました: {}", *fault);
    return_engine(std::move(held), true);
    return std::unexpected(core::AppError::Transcription("エンジンパニック: " + *fault));
  }
  return_engine(std::move(held), false);
  // An ordinary error result is not a fault: the engine was already put back and stays in use.
  if (!*result) return std::unexpected(core::AppError::Transcription("文字起こし失敗: " + result->error().message()));
  log()->info("オフライン文字起こし完了: {} 文字", core::char_count((*result)->text));
  return std::move((*result)->text);
}

models::ModelStatus OfflineTranscriptionEngine::model_status() const {
  models::ModelStatus status;
  {
    const std::lock_guard loading(loading_mutex_);
    // The locks are taken one after another in the documented order, and each is released before
    // the next.
    status.is_loading = is_loading_;
  }
  const std::lock_guard slot(slot_mutex_);
  status.is_loaded = slot_.has_value();
  const std::lock_guard loaded_id(loaded_id_mutex_);
  status.loaded_model_id = loaded_model_id_;
  return status;
}

void OfflineTranscriptionEngine::unload_if_idle() {
  const auto now = epoch_ms(options_.clock->system_now());
  // A clock before the epoch skips this look.
  if (now < 0) return;
  const auto last_used = last_used_ms_.load();
  // Example: last use at 1,000,000 ms and a clock set back to 900,000 ms give 0 idle; 300,001 ms
  // of idle time unloads, exactly 300,000 does not.
  const auto idle_ms = static_cast<std::uint64_t>(now) > last_used ? static_cast<std::uint64_t>(now) - last_used : 0;
  if (idle_ms <= kIdleUnloadAfterMs) return;

  std::optional<HeldEngine> unloaded;
  {
    const std::lock_guard slot(slot_mutex_);
    // An empty slot means nothing is loaded or the engine is on loan, so a lent engine is never
    // unloaded here.
    if (!slot_) return;
    log()->info("{}秒間非使用のためモデルをアンロードします", kIdleUnloadAfterMs / 1000);
    unloaded = std::exchange(slot_, std::nullopt);
    // The engine is destroyed while slot_mutex_ is held, so borrow_engine and return_engine wait
    // until it is gone.
    unloaded.reset();
    const std::lock_guard loaded_id(loaded_id_mutex_);
    // Clearing the id makes the next request load the model again.
    loaded_model_id_.reset();
  }
  emit_model_state("unloaded", std::nullopt, std::nullopt);
}

void OfflineTranscriptionEngine::unload_model(std::string_view model_id) {
  {
    const std::lock_guard slot(slot_mutex_);
    const std::lock_guard loaded_id(loaded_id_mutex_);
    // An engine on loan is not touched; only the one sitting in the slot for this id is released.
    if (!slot_ || loaded_model_id_ != model_id) return;
    log()->info("削除するモデルをアンロードします: {}", model_id);
    slot_.reset();
    loaded_model_id_.reset();
  }
  emit_model_state("unloaded", std::nullopt, std::nullopt);
}

void OfflineTranscriptionEngine::emit_model_state(std::string_view event_type, std::optional<std::string> model_id,
                                                  std::optional<std::string> error) const {
  nlohmann::json payload = nlohmann::json::object();
  payload["eventType"] = event_type;
  // Absent values are sent as JSON null, so the payload always has all three keys.
  payload["modelId"] = model_id ? nlohmann::json(*model_id) : nlohmann::json(nullptr);
  payload["error"] = error ? nlohmann::json(*error) : nlohmann::json(nullptr);
  options_.events->emit(kModelStateChangedEvent, payload);
}

void OfflineTranscriptionEngine::watch(std::stop_token stop) {
  core::set_current_thread_name(kWatcherThreadName);
  std::unique_lock lock(watcher_mutex_);
  while (!stop.stop_requested()) {
    // Wakes early only when the engine is being destroyed.
    watcher_wake_.wait_for(lock, stop, options_.watcher_interval, [] { return false; });
    // A stop during the wait exits without one last idle check.
    if (stop.stop_requested()) break;
    // unload_if_idle runs without watcher_mutex_ held, while it takes the slot locks and sends its
    // event.
    lock.unlock();
    unload_if_idle();
    lock.lock();
  }
  log()->debug("オフラインエンジンウォッチャースレッドを終了しました");
}

}  // namespace tamberly::services
