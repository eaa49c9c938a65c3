// The command protocol between the coordinator and the capture thread "audio-capture".
//
// The capture thread owns the microphone; the coordinator talks to it only through the unbounded
// command channel held by `AudioCapture` (audio/audio_capture.h). One recording:
//
//   1. Start. The coordinator creates a fresh silence channel (make_silence_channel), keeps its
//      receiving end and sends `CaptureCommand::Start` with the sending end, the silence settings,
//      the chosen microphone and a `start_reply` sender. The capture thread answers `start_reply`
//      exactly once: success once the input stream runs, or the error that kept it from starting —
//      `AppError::MicNotFound` when no input device exists (the chosen one is absent and there is no
//      default either), `AppError::AudioStream(text)` for every other failure (device configuration,
//      resampler, sample format, building or starting the stream). A failed start never becomes a
//      running recording: the coordinator should wait for the answer (it comes within milliseconds,
//      or seconds when the first Start with auto-stop loads the voice detector on a busy machine;
//      `kStartReplyTimeout` bounds the wait) and report a failure as a failed start. A closed or
//      silent reply channel means the capture thread did not start a recording.
//      A Start that arrives while a recording runs is answered `AppError::AlreadyRecording()` and
//      leaves the running recording alone.
//   2. While recording, the capture thread sends at most one empty `SilenceMessage` on the silence
//      channel when silence auto-stop is on and `silence_threshold_sec` x 33 consecutive 30 ms frames
//      held no speech. Only an actual message means "stop"; a closed silence channel means nothing
//      (auto-stop off, or the recording ended).
//   3. Stop. The coordinator drops its silence receiver, sends `CaptureCommand::Stop` with a
//      `reply` sender and waits at most `kStopReplyTimeout`. The answer is the recording (16 kHz mono
//      f32 samples) or an error text ("録音中ではありません" when nothing was recording). A reply
//      channel that closes without an answer counts like a time-out.
//   4. Shutdown ends the capture thread: a running recording is dropped unanswered. The handle sends
//      it when it is destroyed; nobody else needs to.
//
// Sends on the command channel never block; they fail only once the capture thread has ended.
#pragma once

#include "core/app_error.h"
#include "core/channel.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamberly::audio {

// The recording rate of every answer to Stop.
inline constexpr std::uint32_t kRecordingSampleRateHz = 16000;

// Bounds for the coordinator's waits on the two reply channels. They only catch a capture thread
// that hangs: a start that loads the voice detector took 4 s at load 85 on 8 cores, and a start
// given up on is a dictation the user loses.
inline constexpr std::chrono::seconds kStartReplyTimeout{15};
inline constexpr std::chrono::seconds kStopReplyTimeout{15};

// The empty message on the silence channel: "the speaker has gone silent".
struct SilenceMessage {};
using SilenceSender = core::Sender<SilenceMessage>;
using SilenceReceiver = core::Receiver<SilenceMessage>;

inline std::pair<SilenceSender, SilenceReceiver> make_silence_channel() {
  return core::make_channel<SilenceMessage>();
}

// Answer to Start: the stream runs, or why it could not start.
using StartReply = core::AppResult<void>;
// Answer to Stop: the recording (16 kHz mono), or an error text.
using StopReply = std::expected<std::vector<float>, std::string>;

struct CaptureCommand {
  struct Start {
    SilenceSender silence_tx;
    std::uint32_t silence_threshold_sec = 3;
    bool silence_auto_stop = true;
    // The input device to record from, by its `AudioDevice::name` (the `microphone_device_id`
    // setting). Empty, or a device that is not present: the system's default input device.
    std::optional<std::string> device_name;
    // Answered exactly once (see above). May be left empty when nobody waits for the answer.
    core::Sender<StartReply> start_reply;
  };
  struct Stop {
    core::Sender<StopReply> reply;
  };
  struct Shutdown {};

  std::variant<Start, Stop, Shutdown> value;
};

using CaptureCommandSender = core::Sender<CaptureCommand>;
using CaptureCommandReceiver = core::Receiver<CaptureCommand>;

}  // namespace tamberly::audio
