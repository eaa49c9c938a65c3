// Stand-ins for the dictation's outside parts that a test cannot use for real: the credential store,
// the desktop notifications, the transcription pipeline and the output to the application in front.
#pragma once

#include "coordinator/text_output.h"
#include "coordinator/transcription_pipeline.h"
#include "platform/desktop_windows.h"
#include "platform/notifier.h"
#include "platform/secret_store.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::coordinator::testing {

// An in-memory credential store (service "tamberly") that counts the reads of its secrets.
class MemorySecretStore final : public platform::ISecretStore {
 public:
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  void put(std::string_view account, std::string secret) {
    std::lock_guard lock(mutex_);
    secrets_[std::string(account)] = std::move(secret);
  }
  void erase(std::string_view account) {
    std::lock_guard lock(mutex_);
    secrets_.erase(std::string(account));
  }

  std::expected<std::unique_ptr<platform::ISecretEntry>, platform::SecretStoreError> open(
      std::string_view, std::string_view account) override {
    return std::make_unique<Entry>(*this, std::string(account));
  }

 private:
  class Entry final : public platform::ISecretEntry {
   public:
    Entry(MemorySecretStore& store, std::string account) : store_(store), account_(std::move(account)) {}
    std::expected<std::string, platform::SecretStoreError> read() override {
      std::lock_guard lock(store_.mutex_);
      ++store_.reads_;
      const auto found = store_.secrets_.find(account_);
      if (found == store_.secrets_.end())
        return std::unexpected(platform::SecretStoreError{platform::SecretStoreError::Kind::NotFound, "no item"});
      return found->second;
    }
    std::expected<void, platform::SecretStoreError> write(std::string_view secret) override {
      store_.put(account_, std::string(secret));
      return {};
    }
    std::expected<void, platform::SecretStoreError> remove() override {
      std::lock_guard lock(store_.mutex_);
      store_.secrets_.erase(account_);
      return {};
    }

   private:
    MemorySecretStore& store_;
    std::string account_;
  };

  mutable std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
  int reads_ = 0;
};

// The window in front, as the test sets it; counts how often it was asked.
class FakeForegroundWindow final : public platform::IForegroundWindow {
 public:
  std::optional<platform::ForegroundWindow> foreground_window() override {
    std::lock_guard lock(mutex_);
    ++reads_;
    return window_;
  }
  void set(std::optional<platform::ForegroundWindow> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<platform::ForegroundWindow> window_;
  int reads_ = 0;
};

class RecordingNotifier final : public platform::INotifier {
 public:
  std::expected<void, std::string> show(const platform::Notification& notification) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(notification);
    if (failure_) return std::unexpected(*failure_);
    return {};
  }
  std::vector<platform::Notification> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Notification> shown_;
  std::optional<std::string> failure_;
};

// A pipeline whose answer the test chooses; it records what it was given.
class ScriptedPipeline final : public ITranscriptionPipeline {
 public:
  struct Call {
    std::size_t sample_count = 0;
    std::optional<RecordingContext> context;
    std::uint64_t duration_ms = 0;
    DictationInputs inputs;
  };
  using Answer = std::function<std::expected<PipelineResult, std::string>(std::uint64_t duration_ms)>;

  // Succeeds with `output_text` (and the transcript "元の文字列").
  void answer_text(std::string output_text) {
    answer([output_text](std::uint64_t duration_ms) -> std::expected<PipelineResult, std::string> {
      return PipelineResult{"元の文字列", output_text,  "ja",         "online",
                            "whisper-1",  std::nullopt, std::nullopt, duration_ms};
    });
  }
  void answer_error(std::string error_text) {
    answer([error_text](std::uint64_t) -> std::expected<PipelineResult, std::string> {
      return std::unexpected(error_text);
    });
  }
  void answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // Every run blocks until release() (or the end of the test).
  void hang() {
    std::lock_guard lock(mutex_);
    hanging_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hanging_ = false;
    }
    released_.notify_all();
  }

  std::expected<PipelineResult, std::string> run(std::vector<float> samples, const DictationInputs& inputs,
                                                 std::uint64_t duration_ms) override {
    Answer answer;
    {
      std::unique_lock lock(mutex_);
      calls_.push_back({samples.size(), inputs.context, duration_ms, inputs});
      released_.wait(lock, [&] { return !hanging_; });
      answer = answer_;
    }
    return answer(duration_ms);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Records what it was asked to get ready for.
  void prepare(const DictationInputs& inputs) override {
    std::lock_guard lock(mutex_);
    preparations_.push_back(inputs);
  }
  std::vector<DictationInputs> preparations() const {
    std::lock_guard lock(mutex_);
    return preparations_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool hanging_ = false;
  std::vector<DictationInputs> preparations_;
  Answer answer_ = [](std::uint64_t) -> std::expected<PipelineResult, std::string> {
    return std::unexpected(std::string("no answer scripted"));
  };
  std::vector<Call> calls_;
};

class RecordingOutput final : public ITextOutput {
 public:
  // One preparation, with the settings it was made for.
  struct Preparation final : OutputPreparation {
    Preparation(std::string method, std::string handling)
        : paste_method(std::move(method)), clipboard_handling(std::move(handling)) {}
    std::string paste_method;
    std::string clipboard_handling;
  };

  std::shared_ptr<OutputPreparation> prepare_output(std::string_view paste_method,
                                                    std::string_view clipboard_handling) override {
    auto made = std::make_shared<Preparation>(std::string(paste_method), std::string(clipboard_handling));
    std::lock_guard lock(mutex_);
    preparations_.push_back(made);
    return made;
  }
  // Every preparation made so far; one that expired has been let go by everyone.
  std::vector<std::weak_ptr<Preparation>> preparations() const {
    std::lock_guard lock(mutex_);
    return preparations_;
  }
  // The preparation each output was handed (null: none), in order.
  std::vector<const OutputPreparation*> handed_preparations() const {
    std::lock_guard lock(mutex_);
    return handed_;
  }

  core::AppResult<OutputOutcome> output_text(OutputRequest request) override {
    std::lock_guard lock(mutex_);
    // Kept by address only: holding it would keep it from being let go.
    handed_.push_back(request.preparation.get());
    request.preparation.reset();
    requests_.push_back(std::move(request));
    if (on_output_) on_output_();
    if (failure_) return std::unexpected(*failure_);
    return outcome_;
  }
  // What every later output reports.
  void report(OutputOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
  }
  std::vector<OutputRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void fail_with(core::AppError error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  // Runs inside every output (to throw, or to look at what happened before it).
  void on_output(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    on_output_ = std::move(fn);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<OutputRequest> requests_;
  std::vector<std::weak_ptr<Preparation>> preparations_;
  std::vector<const OutputPreparation*> handed_;
  std::optional<core::AppError> failure_;
  OutputOutcome outcome_ = OutputOutcome::Done;
  std::function<void()> on_output_;
};

}  // namespace tamberly::coordinator::testing
