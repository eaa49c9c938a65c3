// The coordinator on its own thread, as the program runs it.
#include "coordinator/transcription_coordinator.h"
#include "coordinator_fakes.h"
#include "log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamberly::coordinator::testing {
namespace {

template <typename Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(CoordinatorThread, RunsTheLoopOnTheCoordinatorThreadUntilTheLastSenderIsGone) {
  tamberly::testing::LogCapture logs;
  FakeCapture capture;
  auto flow = std::make_shared<FakeFlow>();
  auto events = std::make_shared<RecordingEvents>();
  {
    auto thread = CoordinatorThread::start(
        CoordinatorServices{std::make_shared<core::SystemClock>(), events, std::make_shared<RecordingSounds>(),
                            std::make_shared<CountingTray>(), flow},
        capture.sender());
    ASSERT_TRUE(thread.has_value()) << thread.error();
    AppState app = thread->app_state();
    EXPECT_EQ(recording_state(*app.recording_state), RecordingState::Idle);

    // Right after start-up: accepted, not debounced.
    send_coordinator_command(app.command_tx, CoordinatorCommand::StartRecording);
    ASSERT_TRUE(flow->wait_for_prepare_calls(1));
    EXPECT_EQ(flow->prepare_thread_name(), "coordinator");
    ASSERT_TRUE(eventually([&] { return recording_state(*app.recording_state) == RecordingState::Recording; }));
    // `app` and the thread object hold the last senders; releasing both ends the loop, which stops
    // the recording on its way out.
  }
  EXPECT_EQ(logs.count(spdlog::level::info, "TranscriptionCoordinator を起動しました"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::info, "Coordinatorチャネルが切断されました。終了します"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::warn, "Coordinator終了時に録音中でした。強制停止します"), 1u);
  EXPECT_EQ(capture.stops(), 1);
  EXPECT_EQ(flow->job_count(), 1u);
  EXPECT_EQ(events->states(), (std::vector<nlohmann::json>{"recording", "processing"}));
}

}  // namespace
}  // namespace tamberly::coordinator::testing
