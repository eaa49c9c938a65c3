// The dictation steps around the coordinator's state machine, behind one interface so the machine
// (states, debounce, capture start and stop, sounds, tray, events) stays independent of settings,
// credentials, the foreground window and the transcription pipeline.
//
// The coordinator calls the flow on its own thread, one call at a time:
//   prepare_recording       an accepted StartRecording met Idle; before the microphone is touched
//   recording_start_failed  the capture did not start (after a successful prepare_recording)
//   process_recording       a recording of at least 0.5 s was collected and the state is Processing
//   recording_discarded     the recording ended without processing (too short, or its stop failed)
#pragma once

#include "coordinator/recording_context.h"
#include "coordinator/shared_recording_state.h"
#include "coordinator/tray_icon.h"
#include "core/app_error.h"
#include "core/event_sink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::coordinator {

// What a recording starts with: the capture's settings and what is known about the application in
// front.
struct RecordingPlan {
  std::uint32_t silence_threshold_sec = 3;
  bool silence_auto_stop = true;
  // The `microphone_device_id` setting; nothing: the system's default input device.
  std::optional<std::string> microphone_device_id;
  // Present only when formatting is on and the format categories could be read.
  std::optional<RecordingContext> context;
};

// A collected recording handed over for processing.
struct ProcessingJob {
  std::vector<float> samples;  // 16 kHz mono
  std::optional<RecordingContext> context;
  std::uint64_t duration_ms = 0;
  // For the final reset to Idle (finish_processing).
  std::shared_ptr<SharedRecordingState> state;
};

class IRecordingFlow {
 public:
  virtual ~IRecordingFlow() = default;

  // Reads the settings, checks that the configured transcription can work and learns the
  // application in front. Nothing: the start is refused (the flow has told the user why) and the
  // state stays Idle. Blocks the coordinator thread while it runs.
  virtual std::optional<RecordingPlan> prepare_recording() = 0;

  // The microphone did not start; the coordinator has logged "録音開始に失敗: {}" and stays Idle.
  virtual void recording_start_failed(const core::AppError& error) = 0;

  // Starts the processing of `job` and returns without waiting for it. The processing must end with
  // finish_processing, whatever happens to the recording: until then no new recording can start.
  virtual void process_recording(ProcessingJob job) = 0;

  // The recording ended without processing (too short, or the capture's stop failed); the state goes
  // back to Idle. What the start readied for it may go. Default: nothing to let go.
  virtual void recording_discarded() {}
};

// The last step of every processing: logs the transition, stores Idle, refreshes the tray icon and
// emits "recording-state-changed" with "idle" (a failed emission is logged as a warning).
void finish_processing(core::IEventSink& events, ITrayIcon& tray, SharedRecordingState& state);

}  // namespace tamberly::coordinator
