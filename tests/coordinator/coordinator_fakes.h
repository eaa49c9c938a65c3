// Stand-ins for what surrounds the coordinator: a clock the test moves, recorders for events, sounds,
// tray refreshes and flow calls, and a capture thread that speaks the capture protocol with answers
// the test chooses.
#pragma once

#include "audio/capture_command.h"
#include "coordinator/recording_flow.h"
#include "coordinator/tray_icon.h"
#include "core/clock.h"
#include "core/event_sink.h"
#include "services/sound_player.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "recording_events.h"

namespace tamberly::coordinator::testing {

using namespace std::chrono_literals;

// Steady time is a tick count that moves only through advance, so debounce and length checks
// depend on the test alone; system time stays the real clock.
class FakeClock final : public core::IClock {
 public:
  // Starts 1000 s past the steady epoch by default; one loop test passes zero instead.
  explicit FakeClock(std::chrono::steady_clock::duration since_epoch = 1000s) : now_(since_epoch.count()) {}
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(now_.load()));
  }
  std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }
  void advance(std::chrono::steady_clock::duration by) { now_ += by.count(); }

 private:
  // Atomic because the test thread may advance the clock while a loop thread reads it.
  std::atomic<std::chrono::steady_clock::duration::rep> now_;
};

using RecordingEvents = ::tamberly::testing::RecordingEvents;

// Keeps every effect played, under a lock, and hands out copies.
class RecordingSounds final : public services::ISoundPlayer {
 public:
  void play_sound(services::SoundEffect effect) override {
    std::lock_guard lock(mutex_);
    played_.push_back(effect);
  }
  std::vector<services::SoundEffect> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<services::SoundEffect> played_;
};

class CountingTray final : public ITrayIcon {
 public:
  void update_tray_icon() override { ++refreshes; }
  // Atomic so a loop on its own thread can count while the test reads.
  std::atomic<int> refreshes{0};
};

class FakeFlow final : public IRecordingFlow {
 public:
  // What prepare_recording answers; nothing refuses the start.
  std::optional<RecordingPlan> plan = RecordingPlan{};

  // Also notes which thread asked, reading at most 16 bytes of the thread's name, and wakes the
  // wait_for_prepare_calls waiters.
  std::optional<RecordingPlan> prepare_recording() override {
    std::lock_guard lock(mutex_);
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    prepare_thread_name_ = name;
    ++prepare_calls_;
    changed_.notify_all();
    // A copy of plan; nullopt tells the coordinator the start is refused.
    return plan;
  }
  void recording_start_failed(const core::AppError& error) override {
    std::lock_guard lock(mutex_);
    start_failures_.push_back(error);
  }
  void process_recording(ProcessingJob job) override {
    std::lock_guard lock(mutex_);
    // Stored jobs keep their state, so a test can later finish a job's processing through jobs().
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }

  int prepare_calls() const {
    std::lock_guard lock(mutex_);
    return prepare_calls_;
  }
  std::string prepare_thread_name() const {
    std::lock_guard lock(mutex_);
    return prepare_thread_name_;
  }
  std::vector<core::AppError> start_failures() const {
    std::lock_guard lock(mutex_);
    return start_failures_;
  }
  // Returned by reference so a test can reach a stored job's state; unlike the other readers it
  // takes no lock.
  std::vector<ProcessingJob>& jobs() { return jobs_; }
  std::size_t job_count() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  // For tests that run the loop on its own thread.
  bool wait_for_prepare_calls(int n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before each wait; false means the limit passed
    // first.
    return changed_.wait_for(lock, limit, [&] { return prepare_calls_ >= n; });
  }
  bool wait_for_jobs(std::size_t n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return jobs_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int prepare_calls_ = 0;
  std::string prepare_thread_name_;
  std::vector<core::AppError> start_failures_;
  std::vector<ProcessingJob> jobs_;
};

// How the fake capture answers a command.
struct AnswerOk {};
// Only one field is read per answer: text for a Stop, error for a Start.
struct AnswerError {
  std::string text;                                      // for Stop
  core::AppError error = core::AppError::MicNotFound();  // for Start
};
struct DropReply {};   // drops the reply sender without an answer
struct KeepSilent {};  // holds the reply sender and never answers
using CaptureAnswer = std::variant<AnswerOk, AnswerError, DropReply, KeepSilent>;

// A capture thread that speaks the protocol: answers Start and Stop as told, keeps the silence sender
// of the running recording and records every command it took.
class FakeCapture {
 public:
  // The Start command's fields as the capture received them.
  struct StartSeen {
    std::uint32_t silence_threshold_sec = 0;
    bool silence_auto_stop = false;
    std::optional<std::string> device_name;
  };

  // The fake keeps the sending end for sender() copies and for end(); the thread owns the receiver
  // until run returns.
  FakeCapture() {
    auto [tx, rx] = core::make_channel<audio::CaptureCommand>();
    tx_ = std::move(tx);
    thread_ = std::thread([this, rx = std::move(rx)]() mutable { run(std::move(rx)); });
  }
  // Ends and joins the capture thread so it never outlives the fake.
  ~FakeCapture() { end(); }

  audio::CaptureCommandSender sender() const { return tx_; }

  void answer_start(CaptureAnswer answer) {
    std::lock_guard lock(mutex_);
    start_answer_ = std::move(answer);
  }
  void answer_stop(CaptureAnswer answer) {
    std::lock_guard lock(mutex_);
    stop_answer_ = std::move(answer);
  }
  // Samples in a successful Stop answer.
  void record_samples(std::size_t count) {
    std::lock_guard lock(mutex_);
    sample_count_ = count;
  }

  // "The speaker has gone silent."
  void send_silence() {
    std::lock_guard lock(mutex_);
    (void)silence_tx_.send(audio::SilenceMessage{});
  }
  // Auto-stop off: the coordinator sees a closed silence channel.
  void close_silence() {
    std::lock_guard lock(mutex_);
    // An empty sender in place of the held one releases the fake's copy, which the coordinator
    // sees as a closed channel rather than a message.
    silence_tx_ = audio::SilenceSender();
  }
  // True while the coordinator still holds the receiving end of the current silence channel.
  bool silence_receiver_alive() const {
    std::lock_guard lock(mutex_);
    return silence_tx_.is_connected();
  }

  std::vector<StartSeen> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  int stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }

  // Ends the thread: its command receiver is gone, every later send fails.
  void end() {
    // The joinable check lets end run twice, for instance explicitly and then from the destructor.
    if (!thread_.joinable()) return;
    (void)tx_.send(audio::CaptureCommand{audio::CaptureCommand::Shutdown{}});
    thread_.join();
  }

 private:
  void run(audio::CaptureCommandReceiver rx) {
    // Runs until recv yields nothing, that is, until the channel has no message and no sender
    // left.
    while (auto command = rx.recv()) {
      // The lock is held while handling each command, so answers and sample counts set beforehand
      // are the ones used.
      std::lock_guard lock(mutex_);
      if (auto* start = std::get_if<audio::CaptureCommand::Start>(&command->value)) {
        starts_.push_back({start->silence_threshold_sec, start->silence_auto_stop, start->device_name});
        // Kept before answering, so after an AnswerOk the coordinator's receiver shows as
        // connected.
        silence_tx_ = start->silence_tx;
        std::visit(
            [&](const auto& answer) {
              using A = std::decay_t<decltype(answer)>;
              if constexpr (std::is_same_v<A, AnswerOk>) (void)start->start_reply.send({});
              if constexpr (std::is_same_v<A, AnswerError>) {
                // A failed start releases the silence sender before the error reply goes out.
                silence_tx_ = audio::SilenceSender();
                (void)start->start_reply.send(std::unexpected(answer.error));
              }
              // The reply sender stays inside the command and is released with it at the end of
              // the turn, so the coordinator finds an empty channel whose sender is closed.
              if constexpr (std::is_same_v<A, DropReply>) silence_tx_ = audio::SilenceSender();
              // A kept copy holds the reply channel open without an answer, so the coordinator's
              // wait ends in a timeout.
              if constexpr (std::is_same_v<A, KeepSilent>) held_start_replies_.push_back(start->start_reply);
            },
            start_answer_);
      } else if (auto* stop = std::get_if<audio::CaptureCommand::Stop>(&command->value)) {
        // Every Stop is counted, whatever the answer.
        ++stops_;
        // A stop ends the recording, so its silence sender is released whatever the answer.
        silence_tx_ = audio::SilenceSender();
        std::visit(
            [&](const auto& answer) {
              using A = std::decay_t<decltype(answer)>;
              if constexpr (std::is_same_v<A, AnswerOk>)
                (void)stop->reply.send(std::vector<float>(sample_count_, 0.1f));
              if constexpr (std::is_same_v<A, AnswerError>) (void)stop->reply.send(std::unexpected(answer.text));
              // DropReply has no branch here, so the reply sender is released with the command,
              // unanswered.
              if constexpr (std::is_same_v<A, KeepSilent>) held_stop_replies_.push_back(stop->reply);
            },
            stop_answer_);
      } else {
        // Any other command, Shutdown included, ends the loop.
        break;
      }
    }
    // On exit the held senders are released, so no channel stays open on the fake's behalf.
    std::lock_guard lock(mutex_);
    silence_tx_ = audio::SilenceSender();
    held_start_replies_.clear();
    held_stop_replies_.clear();
  }

  mutable std::mutex mutex_;
  audio::CaptureCommandSender tx_;
  std::thread thread_;
  CaptureAnswer start_answer_ = AnswerOk{};
  CaptureAnswer stop_answer_ = AnswerOk{};
  // 16000 samples, 1000 ms at the 16 samples per millisecond the processing tests show.
  std::size_t sample_count_ = 16000;
  audio::SilenceSender silence_tx_;
  std::vector<core::Sender<audio::StartReply>> held_start_replies_;
  std::vector<core::Sender<audio::StopReply>> held_stop_replies_;
  std::vector<StartSeen> starts_;
  int stops_ = 0;
};

}  // namespace tamberly::coordinator::testing
