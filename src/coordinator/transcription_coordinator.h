// The recording state machine of one dictation, run by the dedicated thread "coordinator".
//
// The rest of the program talks to it in one direction: it puts CoordinatorCommands on the command
// channel (AppState::command_tx) and reads the shared RecordingState. The loop
//   - waits for a command, 100 ms while recording and 500 ms otherwise;
//   - drops a command received less than 30 ms after the last accepted one;
//   - runs the start handler for StartRecording in Idle and the stop handler for StopRecording in
//     Recording, and ignores every other combination;
//   - whenever a wait ends without a command while recording, stops a recording that has run 360 s
//     and one whose capture reported sustained silence;
//   - ends when every command sender is gone (stopping a running recording first).
// The handlers run inline, so commands sent meanwhile wait in the channel.
//
// The coordinator owns the capture handle for the life of the process; the dictation steps around
// the state machine (settings, preflight, context, processing) come from an IRecordingFlow.
// Thread-safety: a TranscriptionCoordinator is used by one thread only (the loop's).
#pragma once

#include "audio/audio_capture.h"
#include "audio/capture_command.h"
#include "coordinator/app_state.h"
#include "coordinator/recording_flow.h"
#include "coordinator/tray_icon.h"
#include "core/clock.h"
#include "core/event_sink.h"
#include "services/sound_player.h"

#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace tamberly::coordinator {

inline constexpr std::chrono::milliseconds kRecordingReceiveWait{100};
inline constexpr std::chrono::milliseconds kIdleReceiveWait{500};
inline constexpr std::chrono::milliseconds kDebounceWindow{30};
inline constexpr std::chrono::seconds kMaxRecordingLength{360};
// Shorter recordings are dropped without transcription.
inline constexpr double kMinRecordingSeconds = 0.5;

// Everything the coordinator reaches outside itself.
struct CoordinatorServices {
  std::shared_ptr<const core::IClock> clock;  // debounce and recording length
  std::shared_ptr<core::IEventSink> events;
  std::shared_ptr<services::ISoundPlayer> sounds;
  std::shared_ptr<ITrayIcon> tray;
  std::shared_ptr<IRecordingFlow> flow;

  // Says which service is missing.
  std::expected<void, std::string> validate() const;
};

struct CoordinatorConfig {
  // How long to wait for the capture's answers.
  std::chrono::milliseconds start_reply_timeout_ms = audio::kStartReplyTimeout;
  std::chrono::milliseconds stop_reply_timeout_ms = audio::kStopReplyTimeout;

  std::expected<void, std::string> validate() const;
};

enum class LoopStep { Continue, Finished };

class TranscriptionCoordinator {
 public:
  struct Created;

  // A coordinator that keeps `capture` for its whole life, with the AppState that feeds it. Runs
  // nothing yet: run_coordinator_loop (or CoordinatorThread) drives it. Fails when the services or
  // the configuration are incomplete.
  static std::expected<Created, std::string> create(CoordinatorServices services, audio::AudioCapture capture,
                                                    CoordinatorConfig config = {});
  // The same over a bare capture command channel (tests speak the capture protocol themselves).
  static std::expected<Created, std::string> create(CoordinatorServices services,
                                                    audio::CaptureCommandSender capture_tx,
                                                    CoordinatorConfig config = {});

  TranscriptionCoordinator(TranscriptionCoordinator&&) noexcept;
  TranscriptionCoordinator& operator=(TranscriptionCoordinator&&) noexcept;
  TranscriptionCoordinator(const TranscriptionCoordinator&) = delete;
  TranscriptionCoordinator& operator=(const TranscriptionCoordinator&) = delete;
  ~TranscriptionCoordinator();

  // One turn of the loop: waits (receive_wait()) for a command and handles it, or runs the checks of
  // a wait that ended without one. Finished once the command channel is disconnected.
  LoopStep run_once();

  // The wait of the next turn: 100 ms while a recording runs, 500 ms otherwise.
  std::chrono::milliseconds receive_wait() const;

 private:
  TranscriptionCoordinator(CoordinatorServices services, CoordinatorConfig config,
                           std::optional<audio::AudioCapture> capture, audio::CaptureCommandSender capture_tx,
                           CoordinatorCommandReceiver commands, std::shared_ptr<SharedRecordingState> state);

  void on_command(CoordinatorCommand command);
  void on_wait_elapsed();
  void on_disconnected();

  void handle_start_recording();
  void handle_stop_recording();
  core::AppResult<void> start_capture(const RecordingPlan& plan, audio::SilenceSender silence_tx);
  std::expected<std::vector<float>, std::string> stop_capture();
  void return_to_idle();
  void hand_over_for_processing(std::vector<float> samples, double seconds);

  CoordinatorServices services_;
  CoordinatorConfig config_;
  std::optional<audio::AudioCapture> capture_;
  audio::CaptureCommandSender capture_tx_;
  CoordinatorCommandReceiver commands_;
  std::shared_ptr<SharedRecordingState> state_;
  std::shared_ptr<spdlog::logger> log_;

  // Present only between a successful start and the next stop.
  std::optional<audio::SilenceReceiver> silence_rx_;
  std::optional<std::chrono::steady_clock::time_point> recording_started_at_;
  // Chosen by the start of a recording, handed to its processing.
  std::optional<RecordingContext> recording_context_;
  // When the last command that passed the debounce was received; nothing before the first one, so
  // the first command is never dropped.
  std::optional<std::chrono::steady_clock::time_point> last_command_at_;
};

struct TranscriptionCoordinator::Created {
  TranscriptionCoordinator coordinator;
  AppState app_state;
};

// The loop body of the thread "coordinator": logs its start, runs turns until the command channel is
// disconnected, then releases the coordinator (and with it the capture).
void run_coordinator_loop(TranscriptionCoordinator coordinator);

// The running thread "coordinator" with the AppState that feeds it.
//
// The thread ends when every copy of the command sender is gone. The destructor drops this object's
// copy and joins, so destroy it after every other AppState copy (the registered state, the hotkeys,
// the tray) has been released, or it waits for them.
class CoordinatorThread {
 public:
  // Creates the coordinator and starts its thread. Fails with the reason when the services are
  // incomplete or the operating system cannot start the thread.
  static std::expected<CoordinatorThread, std::string> start(CoordinatorServices services, audio::AudioCapture capture,
                                                             CoordinatorConfig config = {});
  static std::expected<CoordinatorThread, std::string> start(CoordinatorServices services,
                                                             audio::CaptureCommandSender capture_tx,
                                                             CoordinatorConfig config = {});

  CoordinatorThread(CoordinatorThread&&) noexcept = default;
  CoordinatorThread& operator=(CoordinatorThread&&) = delete;
  CoordinatorThread(const CoordinatorThread&) = delete;
  CoordinatorThread& operator=(const CoordinatorThread&) = delete;
  ~CoordinatorThread();

  // A copy of the command sender and the shared state (what start-up registers as AppState).
  AppState app_state() const { return app_state_; }

 private:
  CoordinatorThread(AppState app_state, std::thread thread)
      : app_state_(std::move(app_state)), thread_(std::move(thread)) {}
  static std::expected<CoordinatorThread, std::string> spawn(
      std::expected<TranscriptionCoordinator::Created, std::string> created);

  AppState app_state_;
  std::thread thread_;
};

}  // namespace tamberly::coordinator
