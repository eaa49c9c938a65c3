// Starting and stopping the capture: what the coordinator sends, waits for and announces.
#include "coordinator_fixture.h"

#include <functional>
#include <nlohmann/json.hpp>

namespace tamberly::coordinator::testing {
namespace {

using Command = CoordinatorCommand;
using services::SoundEffect;

// Expected state announcements, in order, as the JSON values the recording events keep.
const std::vector<nlohmann::json> kRecording{"recording"};
const std::vector<nlohmann::json> kRecordingThenIdle{"recording", "idle"};

TEST_F(CoordinatorTest, StartHandsThePlanToTheCaptureAndAnnouncesTheRecording) {
  const RecordingContext context{"chrome.exe", "inbox - mail", "email"};
  // Threshold 7 s, auto-stop off and a named device; all three must reach the capture's Start
  // command unchanged.
  flow->plan = RecordingPlan{7, false, "USB Mic", context};

  deliver(Command::StartRecording);

  ASSERT_EQ(capture.starts().size(), 1u);
  EXPECT_EQ(capture.starts()[0].silence_threshold_sec, 7u);
  EXPECT_FALSE(capture.starts()[0].silence_auto_stop);
  EXPECT_EQ(capture.starts()[0].device_name, "USB Mic");
  // The coordinator keeps the receiving end of the silence channel while the recording runs.
  EXPECT_TRUE(capture.silence_receiver_alive());
  EXPECT_EQ(state(), RecordingState::Recording);
  EXPECT_EQ(events->states(), kRecording);
  EXPECT_EQ(tray->refreshes, 1);
  EXPECT_EQ(sounds->played(), std::vector{SoundEffect::Start});

  // The context travels with the recording to its processing.
  clock->advance(1s);
  // One second passes the debounce, and the capture's default 16000 samples give a recording long
  // enough to be processed.
  deliver(Command::StopRecording);
  ASSERT_EQ(flow->job_count(), 1u);
  EXPECT_EQ(flow->jobs()[0].context, context);
}

TEST_F(CoordinatorTest, RefusedStartLeavesTheCaptureAlone) {
  // A plan of nullopt refuses the start, so nothing may be sent, played, announced or refreshed.
  flow->plan = std::nullopt;  // e.g. no API key: the flow has told the user
  deliver(Command::StartRecording);
  EXPECT_TRUE(capture.starts().empty());
  EXPECT_EQ(state(), RecordingState::Idle);
  EXPECT_TRUE(events->states().empty());
  EXPECT_TRUE(sounds->played().empty());
  EXPECT_EQ(tray->refreshes, 0);
}

// One start failure: a name for the test suffix, how the capture is set up to fail, and the exact
// error line expected in the log.
struct StartFailureCase {
  const char* name;
  std::function<void(FakeCapture&)> arrange;
  std::string logged;
};

class CoordinatorStartFailure : public CoordinatorTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(CoordinatorStartFailure, StaysIdleAndSaysWhy) {
  GetParam().arrange(capture);
  deliver(Command::StartRecording);

  EXPECT_EQ(logs.count(spdlog::level::err, GetParam().logged), 1u);
  EXPECT_EQ(state(), RecordingState::Idle);
  // Back in Idle, the receive wait returns to the 500 ms used when not recording.
  EXPECT_EQ(coordinator->receive_wait(), 500ms);
  EXPECT_TRUE(events->states().empty());
  EXPECT_TRUE(sounds->played().empty());
  EXPECT_EQ(tray->refreshes, 0);
  // In the NoAnswer case the fake still holds the silence sender, so this is false only because
  // the coordinator released its receiver.
  EXPECT_FALSE(capture.silence_receiver_alive());
  ASSERT_EQ(flow->start_failures().size(), 1u);
  // The flow is told of the same error that was logged, minus the log's prefix.
  EXPECT_EQ("録音開始に失敗: " + flow->start_failures()[0].message(), GetParam().logged);

  // Nothing is recording, so a stop is ignored.
  clock->advance(40ms);
  // 40 ms clears the 30 ms debounce, so the stop is judged on the state and refused.
  deliver(Command::StopRecording);
  EXPECT_EQ(logs.count(spdlog::level::debug, "録音停止要求を無視（録音中ではない）"), 1u);
}

// Four failures: an error answer, a reply sender dropped unanswered, a reply held until the 300 ms
// fixture timeout, and a capture thread that has ended so the send itself fails.
INSTANTIATE_TEST_SUITE_P(
    CoordinatorCases, CoordinatorStartFailure,
    ::testing::Values(
        StartFailureCase{"NoMicrophone",
                         [](FakeCapture& c) { c.answer_start(AnswerError{.error = core::AppError::MicNotFound()}); },
                         "録音開始に失敗: マイクが検出されません"},
        StartFailureCase{"ReplyDropped", [](FakeCapture& c) { c.answer_start(DropReply{}); },
                         "録音開始に失敗: 音声ストリームの開始に失敗しました: 録音開始のタイムアウト: channel is empty "
                         "and sending half is closed"},
        StartFailureCase{
            "NoAnswer", [](FakeCapture& c) { c.answer_start(KeepSilent{}); },
            "録音開始に失敗: 音声ストリームの開始に失敗しました: 録音開始のタイムアウト: timed out waiting "
            "on channel"},
        StartFailureCase{"CaptureThreadGone", [](FakeCapture& c) { c.end(); },
                         "録音開始に失敗: 音声ストリームの開始に失敗しました: sending on a closed channel"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoordinatorTest, StartThatTimesOutIsFollowedByAStop) {
  // Should the capture start late after all, the microphone must not stay open.
  capture.answer_start(KeepSilent{});
  // The start reply is held, so the start times out after the fixture's 300 ms wait.
  deliver(Command::StartRecording);
  // Polls for up to 200 × 10 ms = 2 s, since the follow-up stop may reach the capture thread after
  // deliver returns.
  for (int i = 0; i < 200 && capture.stops() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(capture.stops(), 1);
}

TEST_F(CoordinatorTest, RecordingUnderHalfASecondIsDropped) {
  // At 16 samples per millisecond (8000 samples give 500 ms below), 7999 samples fall just under
  // the half-second minimum, though the log rounds them to 0.5 s.
  capture.record_samples(7999);  // 0.4999375 s
  start_recording();
  clock->advance(1s);
  deliver(Command::StopRecording);

  EXPECT_EQ(logs.count(spdlog::level::info, "録音データ: 0.5秒 (7999 サンプル)"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::warn, "録音時間が短すぎます (0.5秒)。文字起こしをスキップします"), 1u);
  EXPECT_EQ(state(), RecordingState::Idle);
  EXPECT_EQ(events->states(), kRecordingThenIdle);
  EXPECT_EQ(flow->job_count(), 0u);
  EXPECT_EQ(sounds->played(), (std::vector{SoundEffect::Start, SoundEffect::Stop}));
  // Two refreshes: one on entering Recording, one on returning to Idle.
  EXPECT_EQ(tray->refreshes, 2);
  EXPECT_EQ(coordinator->receive_wait(), 500ms);
}

TEST_F(CoordinatorTest, HalfASecondIsProcessedUntilTheProcessingFinishes) {
  // Exactly 8000 samples, 500 ms, meets the minimum and is handed to the flow.
  capture.record_samples(8000);
  start_recording();
  clock->advance(1s);
  deliver(Command::StopRecording);

  EXPECT_EQ(logs.count(spdlog::level::info, "録音データ: 0.5秒 (8000 サンプル)"), 1u);
  EXPECT_EQ(state(), RecordingState::Processing);
  EXPECT_EQ(events->states(), (std::vector<nlohmann::json>{"recording", "processing"}));
  EXPECT_EQ(tray->refreshes, 2);
  ASSERT_EQ(flow->job_count(), 1u);
  ProcessingJob& job = flow->jobs()[0];
  EXPECT_EQ(job.samples.size(), 8000u);
  EXPECT_EQ(job.duration_ms, 500u);
  EXPECT_FALSE(job.context.has_value());  // formatting off

  // No new recording until the processing has ended.
  clock->advance(40ms);
  // Refused because the state is still Processing, so prepare_recording is not called again.
  deliver(Command::StartRecording);
  EXPECT_EQ(flow->prepare_calls(), 1);
  // Once the job's shared state is finished, the next start passes both the debounce and the state
  // check.
  finish_processing(*events, *tray, *job.state);
  clock->advance(40ms);
  deliver(Command::StartRecording);
  EXPECT_EQ(flow->prepare_calls(), 2);
  EXPECT_EQ(state(), RecordingState::Recording);
}

// One stop failure: a test-suffix name, how the capture is made to fail the stop, and the expected
// error log line.
struct StopFailureCase {
  const char* name;
  std::function<void(FakeCapture&)> arrange;
  std::string logged;
};

class CoordinatorStopFailure : public CoordinatorTest, public ::testing::WithParamInterface<StopFailureCase> {};

TEST_P(CoordinatorStopFailure, ReturnsToIdleWithAnErrorLog) {
  start_recording();
  GetParam().arrange(capture);
  clock->advance(1s);
  deliver(Command::StopRecording);

  EXPECT_EQ(logs.count(spdlog::level::err, GetParam().logged), 1u);
  EXPECT_EQ(state(), RecordingState::Idle);
  EXPECT_EQ(events->states(), kRecordingThenIdle);
  // The stop sound still plays and the state returns to Idle, but no job reaches the flow.
  EXPECT_EQ(sounds->played(), (std::vector{SoundEffect::Start, SoundEffect::Stop}));
  EXPECT_EQ(tray->refreshes, 2);
  EXPECT_FALSE(capture.silence_receiver_alive());
  EXPECT_EQ(flow->job_count(), 0u);
  EXPECT_EQ(coordinator->receive_wait(), 500ms);
}

// The same four failure kinds as for the start, applied to the Stop reply after a successful
// start.
INSTANTIATE_TEST_SUITE_P(
    CoordinatorCases, CoordinatorStopFailure,
    ::testing::Values(
        StopFailureCase{"CaptureAnswersAnError",
                        [](FakeCapture& c) { c.answer_stop(AnswerError{.text = "録音中ではありません"}); },
                        "録音停止に失敗: 音声ストリームの開始に失敗しました: 録音中ではありません"},
        StopFailureCase{"ReplyDropped", [](FakeCapture& c) { c.answer_stop(DropReply{}); },
                        "録音停止に失敗: 音声ストリームの開始に失敗しました: 録音停止のタイムアウト: channel is empty "
                        "and sending half is closed"},
        StopFailureCase{"NoAnswer", [](FakeCapture& c) { c.answer_stop(KeepSilent{}); },
                        "録音停止に失敗: 音声ストリームの開始に失敗しました: 録音停止のタイムアウト: timed out waiting "
                        "on channel"},
        StopFailureCase{"CaptureThreadGone", [](FakeCapture& c) { c.end(); },
                        "録音停止に失敗: 音声ストリームの開始に失敗しました: sending on a closed channel"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamberly::coordinator::testing
