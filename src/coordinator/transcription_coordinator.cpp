/*
 * Runs the coordinator's single-threaded loop: each turn waits on the command channel, then
 * dispatches a debounced command, runs the timed checks, or ends on disconnection. A start takes a
 * plan from the flow, sends Start with a fresh silence channel and waits for the capture's reply
 * before announcing Recording. A stop sends Stop, waits for the samples, and either goes back to
 * Idle or moves to Processing and hands a ProcessingJob to the flow. CoordinatorThread moves the
 * coordinator into a named thread and keeps the AppState whose sender ends it.
 */
#include "coordinator/transcription_coordinator.h"

#include "core/logging.h"
#include "core/runtime.h"

#include <pthread.h>

#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

namespace tamberly::coordinator {
namespace {

using std::chrono::steady_clock;

// Time from `earlier` to `later`; zero when the clock reads earlier.
steady_clock::duration elapsed_between(steady_clock::time_point earlier, steady_clock::time_point later) {
  // An injected clock may report an earlier time. Clamping to zero keeps the comparisons with
  // kDebounceWindow and kMaxRecordingLength from seeing a negative span.
  return later > earlier ? later - earlier : steady_clock::duration::zero();
}

// seconds x 1000 as whole milliseconds: fractions dropped, negative gives 0, too large the maximum.
std::uint64_t saturating_milliseconds(double seconds) {
  const double ms = seconds * 1000.0;
  // Written as !(ms > 0.0) so that NaN gives 0 as well as zero and negative values.
  if (!(ms > 0.0)) return 0;
  // 2^64 as a double: any value at or above it cannot be cast to uint64_t, so it saturates.
  // Example: 1.2345 s gives 1234.5 ms, which truncates to 1234.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace

// Reports the first missing service in this fixed order. The loop dereferences every one of them
// without checking again.
std::expected<void, std::string> CoordinatorServices::validate() const {
  if (!clock) return std::unexpected("coordinator: no clock");
  if (!events) return std::unexpected("coordinator: no event sink");
  if (!sounds) return std::unexpected("coordinator: no sound player");
  if (!tray) return std::unexpected("coordinator: no tray icon");
  if (!flow) return std::unexpected("coordinator: no recording flow");
  return {};
}

// Both reply timeouts must be above zero; the first failing one is reported.
std::expected<void, std::string> CoordinatorConfig::validate() const {
  if (start_reply_timeout_ms.count() <= 0)
    return std::unexpected("coordinator: start_reply_timeout_ms must be positive");
  if (stop_reply_timeout_ms.count() <= 0) return std::unexpected("coordinator: stop_reply_timeout_ms must be positive");
  return {};
}

// Builds the coordinator over the capture's command sender, then moves the capture into it so the
// capture lives as long as the loop. On failure the capture is dropped together with the error.
std::expected<TranscriptionCoordinator::Created, std::string> TranscriptionCoordinator::create(
    CoordinatorServices services, audio::AudioCapture capture, CoordinatorConfig config) {
  auto capture_tx = capture.command_sender();
  auto created = create(std::move(services), std::move(capture_tx), config);
  if (created) created->coordinator.capture_.emplace(std::move(capture));
  return created;
}

std::expected<TranscriptionCoordinator::Created, std::string> TranscriptionCoordinator::create(
    CoordinatorServices services, audio::CaptureCommandSender capture_tx, CoordinatorConfig config) {
  if (auto valid = services.validate(); !valid) return std::unexpected(valid.error());
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  // The receiver goes to the coordinator and the sender to AppState; the loop finishes once every
  // copy of the sender is gone.
  auto [command_tx, command_rx] = core::make_channel<CoordinatorCommand>();
  // A single state, starting Idle, is shared by the coordinator, the AppState readers and every
  // ProcessingJob.
  auto state = std::make_shared<SharedRecordingState>();
  TranscriptionCoordinator coordinator(std::move(services), config, std::nullopt, std::move(capture_tx),
                                       std::move(command_rx), state);
  return Created{std::move(coordinator), AppState{std::move(command_tx), std::move(state)}};
}

TranscriptionCoordinator::TranscriptionCoordinator(CoordinatorServices services, CoordinatorConfig config,
                                                   std::optional<audio::AudioCapture> capture,
                                                   audio::CaptureCommandSender capture_tx,
                                                   CoordinatorCommandReceiver commands,
                                                   std::shared_ptr<SharedRecordingState> state)
    : services_(std::move(services)),
      config_(config),
      capture_(std::move(capture)),
      capture_tx_(std::move(capture_tx)),
      commands_(std::move(commands)),
      state_(std::move(state)),
      log_(core::logger("tamberly::coordinator")) {}

TranscriptionCoordinator::TranscriptionCoordinator(TranscriptionCoordinator&&) noexcept = default;
TranscriptionCoordinator& TranscriptionCoordinator::operator=(TranscriptionCoordinator&&) noexcept = default;
TranscriptionCoordinator::~TranscriptionCoordinator() = default;

std::chrono::milliseconds TranscriptionCoordinator::receive_wait() const {
  // recording_started_at_ serves as the "recording runs" flag. It is set only after a successful
  // start and cleared by return_to_idle and hand_over_for_processing.
  return recording_started_at_ ? kRecordingReceiveWait : kIdleReceiveWait;
}

LoopStep TranscriptionCoordinator::run_once() {
  auto received = commands_.recv_for(receive_wait());
  if (received) {
    on_command(*received);
    return LoopStep::Continue;
  }
  // Of the receive errors, only Disconnected ends the loop; a timeout falls through to the timed
  // checks.
  if (received.error() == core::RecvError::Disconnected) {
    on_disconnected();
    return LoopStep::Finished;
  }
  on_wait_elapsed();
  return LoopStep::Continue;
}

void TranscriptionCoordinator::on_command(CoordinatorCommand command) {
  // The debounce measures between the moments commands are received, so a burst that queued up
  // while a handler ran collapses into its first command.
  const auto now = services_.clock->steady_now();
  // Example: commands arrive at 0, 20 and 45 ms. The second is dropped (20 < 30); the third is
  // accepted, since it comes 45 ms after the last accepted one.
  if (last_command_at_ && elapsed_between(*last_command_at_, now) < kDebounceWindow) {
    log_->debug("イベントをデバウンス: {}", command_name(command));
    return;
  }
  // This is set before the state check, so a command then ignored because of the state still
  // restarts the debounce window.
  last_command_at_ = now;

  const auto state = state_->get();
  // Any command other than StopRecording is handled as a start request.
  if (command == CoordinatorCommand::StopRecording) {
    if (state == RecordingState::Recording) {
      core::run_guarded("handle_stop_recording", [this] { handle_stop_recording(); });
    } else {
      log_->debug("録音停止要求を無視（録音中ではない）");
    }
  } else {
    if (state == RecordingState::Idle) {
      core::run_guarded("handle_start_recording", [this] { handle_start_recording(); });
    } else {
      log_->debug("録音開始要求を無視（既に録音中またはProcessing中）");
    }
  }
}

void TranscriptionCoordinator::on_wait_elapsed() {
  if (recording_started_at_ &&
      elapsed_between(*recording_started_at_, services_.clock->steady_now()) >= kMaxRecordingLength) {
    log_->warn("最大録音時間 ({}秒) に達しました。自動停止します", kMaxRecordingLength.count());
    core::run_guarded("handle_stop_recording", [this] { handle_stop_recording(); });
  }
  // handle_stop_recording resets silence_rx_, so after a length stop above, this check does
  // nothing in the same turn.
  if (silence_rx_) {
    // Only an actual message means "stop"; a closed silence channel (auto-stop off, or the capture
    // is done with this recording) means nothing.
    if (silence_rx_->try_recv() && state_->get() == RecordingState::Recording) {
      log_->info("VADから無音自動停止通知を受信しました");
      core::run_guarded("handle_stop_recording", [this] { handle_stop_recording(); });
    }
  }
}

void TranscriptionCoordinator::on_disconnected() {
  log_->info("Coordinatorチャネルが切断されました。終了します");
  // Only Recording is stopped here; a Processing run ends on its own task through
  // finish_processing.
  if (state_->get() == RecordingState::Recording) {
    log_->warn("Coordinator終了時に録音中でした。強制停止します");
    core::run_guarded("handle_stop_recording", [this] { handle_stop_recording(); });
  }
}

void TranscriptionCoordinator::handle_start_recording() {
  log_->info("録音を開始します");
  // The plan is taken before the microphone is touched, so a refusal returns here with nothing to
  // undo.
  auto plan = services_.flow->prepare_recording();
  if (!plan) return;
  // The context is kept until the stop moves it into the job, or cleared again if the capture does
  // not start.
  recording_context_ = std::move(plan->context);

  // Each recording gets its own silence channel, and its sender travels to the capture with Start.
  auto [silence_tx, silence_rx] = audio::make_silence_channel();
  silence_rx_.emplace(std::move(silence_rx));  // drops the previous recording's receiver

  if (auto started = start_capture(*plan, std::move(silence_tx)); !started) {
    log_->error("録音開始に失敗: {}", started.error().message());
    // Undoes what this start set. The state was never changed, so no Idle announcement is needed.
    silence_rx_.reset();
    recording_context_.reset();
    services_.flow->recording_start_failed(started.error());
    return;
  }

  // Recording is announced only after the capture confirmed the start. The clock is read right
  // after, so the 360 s limit counts from here.
  emit_recording_state(*services_.events, *state_, RecordingState::Recording);
  recording_started_at_ = services_.clock->steady_now();
  services_.tray->update_tray_icon();
  services_.sounds->play_sound(services::SoundEffect::Start);
}

core::AppResult<void> TranscriptionCoordinator::start_capture(const RecordingPlan& plan,
                                                              audio::SilenceSender silence_tx) {
  auto [reply_tx, reply_rx] = core::make_channel<audio::StartReply>();
  audio::CaptureCommand::Start start{std::move(silence_tx), plan.silence_threshold_sec, plan.silence_auto_stop,
                                     plan.microphone_device_id, std::move(reply_tx)};
  if (auto sent = capture_tx_.send(audio::CaptureCommand{std::move(start)}); !sent) {
    return std::unexpected(core::AppError::AudioStream(std::string(core::error_text(sent.error()))));
  }

  // Wait for the capture's answer, so a microphone that cannot open is a failed start rather than a
  // recording that silently holds nothing.
  auto reply = reply_rx.recv_for(config_.start_reply_timeout_ms);
  // A timeout and a closed reply channel both end here as a failed start; only a timeout also
  // queues the Stop.
  if (!reply) {
    if (reply.error() == core::RecvError::Timeout) {
      // A start that still goes through after we gave up would leave the microphone open with the
      // coordinator idle; a Stop queued behind it closes it again (its answer is not wanted).
      auto [stop_tx, unused_rx] = core::make_channel<audio::StopReply>();
      (void)capture_tx_.send(audio::CaptureCommand{audio::CaptureCommand::Stop{std::move(stop_tx)}});
    }
    return std::unexpected(
        core::AppError::AudioStream("録音開始のタイムアウト: " + std::string(core::error_text(reply.error()))));
  }
  // The capture's answer is itself the start's result, so a microphone that failed to open comes
  // back as its error.
  return *reply;
}

void TranscriptionCoordinator::handle_stop_recording() {
  log_->info("録音を停止します");
  // The stop sound plays however the stop ends.
  services_.sounds->play_sound(services::SoundEffect::Stop);
  // Dropping the silence receiver before stopping means a silence message sent during the stop is
  // never read as a second stop.
  silence_rx_.reset();

  auto samples = stop_capture();
  // A failed stop discards the recording: the captured samples are lost and the state goes
  // straight back to Idle.
  if (!samples) {
    const auto error = core::AppError::AudioStream(samples.error());
    log_->error("録音停止に失敗: {}", error.message());
    services_.flow->recording_discarded();
    return_to_idle();
    return;
  }

  // Example: 7,200 samples at 16 kHz give 0.45 s, below kMinRecordingSeconds, so they are
  // discarded; 8,000 give exactly 0.5 s and are processed.
  const double seconds = static_cast<double>(samples->size()) / static_cast<double>(audio::kRecordingSampleRateHz);
  log_->info("録音データ: {:.1f}秒 ({} サンプル)", seconds, samples->size());
  if (seconds < kMinRecordingSeconds) {
    log_->warn("録音時間が短すぎます ({:.1f}秒)。文字起こしをスキップします", seconds);
    services_.flow->recording_discarded();
    return_to_idle();
    return;
  }
  hand_over_for_processing(std::move(*samples), seconds);
}

std::expected<std::vector<float>, std::string> TranscriptionCoordinator::stop_capture() {
  auto [reply_tx, reply_rx] = core::make_channel<audio::StopReply>();
  // A failed send means the capture's end of the channel is gone; its error text becomes the
  // stop's failure.
  if (auto sent = capture_tx_.send(audio::CaptureCommand{audio::CaptureCommand::Stop{std::move(reply_tx)}}); !sent) {
    return std::unexpected(std::string(core::error_text(sent.error())));
  }
  // The wait is bounded by stop_reply_timeout_ms; a timeout is reported like any failed stop, and
  // the caller discards the recording.
  auto reply = reply_rx.recv_for(config_.stop_reply_timeout_ms);
  if (!reply) return std::unexpected("録音停止のタイムアウト: " + std::string(core::error_text(reply.error())));
  return std::move(*reply);
}

void TranscriptionCoordinator::return_to_idle() {
  // Used only for recordings that will not be processed. Clearing recording_started_at_ switches
  // receive_wait back to 500 ms.
  emit_recording_state(*services_.events, *state_, RecordingState::Idle);
  recording_started_at_.reset();
  services_.tray->update_tray_icon();
}

void TranscriptionCoordinator::hand_over_for_processing(std::vector<float> samples, double seconds) {
  // Processing is stored before the job leaves, so every StartRecording meanwhile is ignored until
  // finish_processing stores Idle.
  emit_recording_state(*services_.events, *state_, RecordingState::Processing);
  recording_started_at_.reset();
  services_.tray->update_tray_icon();

  // std::exchange moves the context out and empties the member, so the next recording never
  // inherits it. Example: 12.3456 s becomes 12345 ms.
  ProcessingJob job{std::move(samples), std::exchange(recording_context_, std::nullopt),
                    saturating_milliseconds(seconds), state_};
  try {
    services_.flow->process_recording(std::move(job));
  } catch (const std::exception& error) {
    // Without a processing task nobody would ever leave Processing.
    log_->error("文字起こし処理を開始できませんでした: {}", error.what());
    // The reset uses the same function the processing task would call, so the tray and the Idle
    // event follow as usual.
    finish_processing(*services_.events, *services_.tray, *state_);
  }
}

void run_coordinator_loop(TranscriptionCoordinator coordinator) {
  core::logger("tamberly::coordinator")->info("TranscriptionCoordinator を起動しました");
  // Each turn blocks for at most receive_wait() plus the time its handler runs. The coordinator is
  // destroyed when this function returns.
  while (coordinator.run_once() == LoopStep::Continue) {
  }
}

std::expected<CoordinatorThread, std::string> CoordinatorThread::start(CoordinatorServices services,
                                                                       audio::AudioCapture capture,
                                                                       CoordinatorConfig config) {
  return spawn(TranscriptionCoordinator::create(std::move(services), std::move(capture), config));
}

std::expected<CoordinatorThread, std::string> CoordinatorThread::start(CoordinatorServices services,
                                                                       audio::CaptureCommandSender capture_tx,
                                                                       CoordinatorConfig config) {
  return spawn(TranscriptionCoordinator::create(std::move(services), std::move(capture_tx), config));
}

std::expected<CoordinatorThread, std::string> CoordinatorThread::spawn(
    std::expected<TranscriptionCoordinator::Created, std::string> created) {
  if (!created) return std::unexpected(created.error());
  // The AppState is copied before the coordinator moves into the thread, so the caller keeps a
  // sender and the shared state.
  AppState app_state = created->app_state;
  try {
    std::thread thread([coordinator = std::move(created->coordinator)]() mutable {
      // Gives the thread the name "coordinator" so it can be told apart in debuggers and system
      // tools.
      pthread_setname_np(pthread_self(), "coordinator");
      try {
        run_coordinator_loop(std::move(coordinator));
      } catch (const std::exception& error) {
        core::logger("tamberly::coordinator")->error("Coordinatorスレッドが異常終了しました: {}", error.what());
      }
    });
    return CoordinatorThread(std::move(app_state), std::move(thread));
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

CoordinatorThread::~CoordinatorThread() {
  // Dropping this copy of the sender lets the loop see Disconnected once every other AppState copy
  // is gone. The join then waits for that, including the forced stop of a running recording.
  app_state_ = AppState{};
  if (thread_.joinable()) thread_.join();
}

}  // namespace tamberly::coordinator
