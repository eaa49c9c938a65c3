// The offline transcription engine: at most one offline speech model in memory, loaded on demand
// for the model a dictation asks for, kept for the next dictation, and unloaded by the watcher
// thread "offline-engine-watcher" after more than five minutes without use. Every load and unload
// is announced with "model-state-changed" ({eventType, modelId, error}).
//
// Loads are serialised: one caller loads while the others wait and then use what it loaded. The
// loaded engine is lent to one transcription at a time (a second request for the same model waits
// for it to come back rather than loading the model again); while it is out, its slot is empty, so
// the status and the watcher never wait for a transcription and the watcher cannot unload an engine
// in use. Thread-safe. Destroying the engine stops and joins its watcher.
#pragma once

#include "core/app_error.h"
#include "core/clock.h"
#include "core/event_sink.h"
#include "models/model.h"
#include "services/model_usage.h"
#include "services/offline_transcription.h"
#include "speech/speech_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamberly::services {

// Opens a model with the engine of its type (services/speech_engine_factory.h in the program).
using SpeechEngineLoader = std::function<speech::EngineResult<std::unique_ptr<speech::SpeechEngine>>(
    models::EngineType, const std::filesystem::path&)>;

enum class IdleWatcher { Run, None };

struct OfflineEngineOptions {
  std::shared_ptr<core::IEventSink> events;
  std::shared_ptr<const core::IClock> clock;  // its wall clock times the idle unload
  // Leases of the held model, so it cannot be deleted from under the engine. Null: no leases.
  std::shared_ptr<ModelUsage> usage;
  SpeechEngineLoader load;                             // empty: load_speech_engine
  std::chrono::milliseconds watcher_interval{10'000};  // how often the watcher looks
  IdleWatcher watcher = IdleWatcher::Run;              // None: only unload_if_idle() unloads
};

class OfflineTranscriptionEngine final : public IOfflineTranscriptionEngine {
 public:
  static constexpr std::uint64_t kIdleUnloadAfterMs = 300'000;  // unloaded when idle for longer

  explicit OfflineTranscriptionEngine(OfflineEngineOptions options);
  ~OfflineTranscriptionEngine() override;
  OfflineTranscriptionEngine(const OfflineTranscriptionEngine&) = delete;
  OfflineTranscriptionEngine& operator=(const OfflineTranscriptionEngine&) = delete;

  // Blocking (model load and inference): run it on the blocking pool. An empty recording gives the
  // empty text without loading anything. Errors: AppError::ModelLoad (the model could not be
  // opened), AppError::Transcription (the engine failed or threw; a throwing engine is discarded).
  core::AppResult<std::string> run_offline_transcription(OfflineTranscriptionRequest request) override;

  // What get_model_status reports. isLoaded is false while a transcription holds the engine.
  models::ModelStatus model_status() const;

  // One look of the watcher: unloads the held model when its last use is more than
  // kIdleUnloadAfterMs ago by the wall clock (a clock set back counts as no idle time).
  void unload_if_idle();

  // Unloads the model when it is the one held, so that its files can go (before a deletion). A
  // transcription holding it keeps it, and its lease refuses the deletion.
  void unload_model(std::string_view model_id);

 private:
  struct HeldEngine {
    std::string model_id;
    std::unique_ptr<speech::SpeechEngine> engine;
    std::optional<ModelUsage::Lease> lease;
  };

  std::uint64_t now_ms() const;
  // The model's engine is in its slot or lent out (and will come back). Takes the slot locks.
  bool is_available(std::string_view model_id) const;
  // Borrows the model's engine from the slot, waiting while it is lent to another request; none
  // when the slot does not hold that model.
  std::optional<HeldEngine> borrow_engine(std::string_view model_id);
  // Puts a borrowed engine back, or drops it when another model was loaded meanwhile or when it
  // failed (`fault`: it is not trusted again and its model counts as unloaded).
  void return_engine(HeldEngine held, bool fault);
  core::AppResult<void> load(const OfflineTranscriptionRequest& request);
  core::AppResult<std::string> transcribe(HeldEngine held, const OfflineTranscriptionRequest& request);
  void emit_model_state(std::string_view event_type, std::optional<std::string> model_id,
                        std::optional<std::string> error) const;
  void watch(std::stop_token stop);

  OfflineEngineOptions options_;

  // Lock order when more than one is held: loading_mutex_, slot_mutex_, loaded_id_mutex_.
  mutable std::mutex loading_mutex_;
  bool is_loading_ = false;
  std::condition_variable loading_done_;

  mutable std::mutex slot_mutex_;
  std::optional<HeldEngine> slot_;
  std::vector<std::string> lent_model_ids_;  // engines out on loan (one, unless models were mixed)
  std::condition_variable engine_returned_;

  mutable std::mutex loaded_id_mutex_;
  std::optional<std::string> loaded_model_id_;  // set when an engine is stored; kept after a failed load

  std::atomic<std::uint64_t> last_used_ms_{0};

  std::mutex watcher_mutex_;
  std::condition_variable_any watcher_wake_;
  std::jthread watcher_;  // last: stopped and joined before the state it reads goes away
};

}  // namespace tamberly::services
