// The stop of a dictation and its processing with the program's flow: the history row, the events,
// the output, the completion sound, the failure reports, and the return to Idle on every path.
#include "db/history_repo.h"
#include "dictation_fixture.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tamberly::coordinator::testing {
namespace {

using Command = CoordinatorCommand;
using services::SoundEffect;

// Takes the database's lock through its guard and loads the first page, offset 0 with up to 100
// rows. A failed load is recorded as a test failure with its message and returns an empty list, so
// callers fail on their size checks instead of dereferencing an error.
std::vector<models::HistoryEntry> history(db::Database& database) {
  auto guard = database.lock();
  auto page = db::load_history_page(*guard, 0, 100);
  EXPECT_TRUE(page) << page.error().message;
  return page ? page->entries : std::vector<models::HistoryEntry>{};
}

// The names of the dictation's events in the order they were emitted.
std::vector<std::string> event_names(const RecordingEvents& events) {
  // Each "recording-state-changed" event is replaced by its payload, the state name. State changes
  // and other events then read as one ordered list, for example recording, processing,
  // transcription-complete, idle.
  std::vector<std::string> names;
  for (const auto& [name, payload] : events.all())
    names.push_back(name == "recording-state-changed" ? payload.get<std::string>() : name);
  return names;
}

class StopRecording : public DictationTest {};

// Tests the boundary of the minimum length. 7999 samples is 0.4999375 s at 16000 samples a second,
// so it is dropped with one warning and never reaches the pipeline. 8000 samples is exactly 500 ms
// and is processed.
TEST_F(StopRecording, SevenThousandNineHundredNinetyNineSamplesAreDroppedEightThousandAreProcessed) {
  pipeline->answer_text("こんにちは");

  dictate(7999);  // 0.4999375 s
  // A dropped recording goes straight back to Idle with nothing to wait for, so the state is
  // checked without wait_for_idle.
  EXPECT_EQ(state(), RecordingState::Idle);
  EXPECT_EQ(logs.count(spdlog::level::warn, "録音時間が短すぎます (0.5秒)。文字起こしをスキップします"), 1u);

  dictate(8000);  // 0.5 s
  wait_for_idle();
  // A single call proves that the 7999-sample dictation never reached the pipeline.
  const auto calls = pipeline->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].sample_count, 8000u);
  EXPECT_EQ(calls[0].duration_ms, 500u);
  ASSERT_EQ(history(*database).size(), 1u);
  EXPECT_EQ(history(*database)[0].duration_ms, 500u);
}

class Processing : public DictationTest {};

// Follows the success path from start to end: the stored row, the event order, the output request
// built from the three output settings, the sounds and the tray.
TEST_F(Processing, FinishedDictationIsStoredAnnouncedDeliveredAndEndsIdle) {
  set("paste_method", R"("direct")");
  set("clipboard_handling", R"("copy_to_clipboard")");
  set("auto_submit_key", R"("enter")");
  pipeline->answer_text("こんにちは");
  std::vector<SoundEffect> sounds_before_output;
  // Takes a copy of the sounds at the moment the output runs, so the check below can prove that
  // Complete was not played yet.
  output->on_output([&] { sounds_before_output = sounds->played(); });

  // 16000 samples is 1000 ms, the duration_ms that the row must carry.
  dictate(16000);
  wait_for_idle();

  const auto rows = history(*database);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(tamberly::testing::is_uuid_v4_text(rows[0].id));
  EXPECT_TRUE(tamberly::testing::is_utc_time_text(rows[0].created_at));
  EXPECT_EQ(rows[0].output_text, "こんにちは");
  EXPECT_EQ(rows[0].original_text, "元の文字列");
  EXPECT_EQ(rows[0].translated_text, std::nullopt);  // NULL: nothing was translated
  EXPECT_EQ(rows[0].output_language, std::nullopt);
  EXPECT_EQ(rows[0].transcription_language, "ja");
  EXPECT_EQ(rows[0].transcription_mode, "online");
  EXPECT_EQ(rows[0].transcription_model, "whisper-1");
  EXPECT_EQ(rows[0].duration_ms, 1000u);
  EXPECT_EQ(logs.count(spdlog::level::info, "履歴に保存しました: " + rows[0].id), 1u);
  // こんにちは is 5 characters but 15 bytes in UTF-8, so the log counts characters, not bytes.
  EXPECT_EQ(logs.count(spdlog::level::info, "文字起こしパイプライン完了: 5 文字"), 1u);

  EXPECT_EQ(event_names(*events),
            (std::vector<std::string>{"recording", "processing", "transcription-complete", "idle"}));
  EXPECT_EQ(events->payloads("transcription-complete"), std::vector<nlohmann::json>{"こんにちは"});

  const auto requests = output->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "こんにちは");
  EXPECT_EQ(requests[0].paste_method, "direct");
  EXPECT_EQ(requests[0].clipboard_handling, "copy_to_clipboard");
  EXPECT_EQ(requests[0].auto_submit_key, "enter");
  // The completion sound follows the output.
  EXPECT_EQ(sounds_before_output, (std::vector{SoundEffect::Start, SoundEffect::Stop}));
  EXPECT_EQ(sounds->played(), (std::vector{SoundEffect::Start, SoundEffect::Stop, SoundEffect::Complete}));
  EXPECT_EQ(tray->refreshes, 3);  // recording, processing, idle
  EXPECT_TRUE(error_codes().empty());
  EXPECT_TRUE(notifier->shown().empty());
}

TEST_F(Processing, TranslationGoesToTheHistoryWithItsLanguage) {
  // The answer is built from the duration the pipeline receives. The translated text ("Hello") is
  // stored apart from the output text ("Hello.") and comes with its output language.
  pipeline->answer([](std::uint64_t duration_ms) -> std::expected<PipelineResult, std::string> {
    return PipelineResult{"こんにちは", "Hello.", "ja", "offline", "whisper-tiny", "Hello", "en", duration_ms};
  });
  dictate(8000);
  wait_for_idle();
  const auto rows = history(*database);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].translated_text, "Hello");
  EXPECT_EQ(rows[0].output_language, "en");
  EXPECT_EQ(rows[0].output_text, "Hello.");
  EXPECT_EQ(rows[0].transcription_mode, "offline");
  EXPECT_EQ(rows[0].transcription_model, "whisper-tiny");
}

// Each case maps the pipeline's error text to an error code and to a notification in the interface
// language. The body is the table text, a blank line, then the raw error. The fifth row begins
// with "APIエラー" but is still reported as unknown, so the classification is not a plain prefix
// match.
TEST_F(Processing, FailedPipelineIsReportedWithItsCodeAndNothingIsDelivered) {
  struct Case {
    std::string error_text;
    std::string language;
    std::string code;
    std::string title;
    std::string body;
  };
  const Case cases[] = {
      {"APIキーが未設定です", R"("ja")", "api_error", "APIエラー", "APIキーを確認してください\n\nAPIキーが未設定です"},
      {"ネットワークエラー: connection refused", R"("en")", "network_error", "Network Error",
       "Please check your internet connection\n\nネットワークエラー: connection refused"},
      {"翻訳エラー: 空の応答", R"("en")", "transcription_error", "Transcription Error",
       "An error occurred during transcription\n\n翻訳エラー: 空の応答"},
      {"オフラインモデルがダウンロードされていません: whisper-tiny", R"("ja")", "unknown", "エラー",
       "予期しないエラーが発生しました\n\nオフラインモデルがダウンロードされていません: whisper-tiny"},
      {"APIエラー: 応答が大きすぎます (上限 4 MiB)", R"("ja")", "unknown", "エラー",
       "予期しないエラーが発生しました\n\nAPIエラー: 応答が大きすぎます (上限 4 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_text);
    set("language", c.language);
    pipeline->answer_error(c.error_text);
    // Events pile up across iterations, so only the tail added by this dictation is compared.
    const auto events_before = event_names(*events).size();

    dictate(8000);
    wait_for_idle();

    EXPECT_EQ(error_codes().back(), c.code);
    EXPECT_EQ(notifier->shown().back().title, c.title);
    EXPECT_EQ(notifier->shown().back().body, c.body);
    EXPECT_EQ(logs.count(spdlog::level::err, "文字起こしパイプラインでエラー: " + c.error_text), 1u);
    const auto names = event_names(*events);
    EXPECT_EQ(std::vector(names.begin() + static_cast<std::ptrdiff_t>(events_before), names.end()),
              (std::vector<std::string>{"recording", "processing", "transcription-error", "idle"}));
  }
  // After all five failures nothing was stored, output, announced as complete, or finished with
  // the completion sound.
  EXPECT_TRUE(history(*database).empty());
  EXPECT_TRUE(output->requests().empty());
  EXPECT_TRUE(events->payloads("transcription-complete").empty());
  for (auto sound : sounds->played()) EXPECT_NE(sound, SoundEffect::Complete);
}

// What the start readied (a copy of the clipboard, watched) is let go when nothing will be output: a
// failed pipeline, a recording too short to process, a microphone that did not start.
TEST_F(Processing, APreparationIsLetGoWhenNothingIsOutput) {
  // Three dictations that end without output: a pipeline error, a recording too short, and a
  // microphone that fails to start.
  pipeline->answer_error("APIエラー: 接続できません");
  dictate(16000);
  wait_for_idle();
  dictate(7999);
  ASSERT_EQ(state(), RecordingState::Idle);
  capture.answer_start(AnswerError{.error = core::AppError::MicNotFound()});
  deliver(Command::StartRecording);
  ASSERT_EQ(state(), RecordingState::Idle);

  // Each start makes one preparation, three in all. Every weak pointer has expired, so each was
  // released, and none was handed to the output.
  const auto made = output->preparations();
  ASSERT_EQ(made.size(), 3u);
  for (const auto& preparation : made) EXPECT_TRUE(preparation.expired());
  EXPECT_TRUE(output->handed_preparations().empty());
}

// Settings can no longer be read when the failure is reported, so the "en" set earlier is lost and
// the title falls back to Japanese. A notifier that fails only adds a warning.
TEST_F(Processing, UnreadableSettingsNotifyInJapanese) {
  set("language", R"("en")");
  pipeline->answer_error("APIエラー: 401 Unauthorized");
  notifier->fail_with("通知サービスがありません");
  // The dictation reads its settings before the stop.
  sql("DROP TABLE settings");
  dictate(8000);
  wait_for_idle();
  EXPECT_EQ(notifier->shown().back().title, "APIエラー");
  EXPECT_EQ(logs.count(spdlog::level::warn, "デスクトップ通知の送信に失敗: 通知サービスがありません"), 1u);
}

// An exception thrown by the pipeline is reported as "unknown", with a message that wraps the
// exception text. Nothing is stored, and the coordinator still accepts a new start afterwards.
TEST_F(Processing, PipelineThatThrowsStillEndsIdleAndANewDictationCanStart) {
  pipeline->answer(
      [](std::uint64_t) -> std::expected<PipelineResult, std::string> { throw std::runtime_error("壊れた応答"); });
  set("language", R"("en")");
  dictate(8000);
  wait_for_idle();

  EXPECT_EQ(error_codes(), std::vector<nlohmann::json>{"unknown"});
  EXPECT_EQ(notifier->shown().back().title, "Error");
  EXPECT_EQ(notifier->shown().back().body,
            "An unexpected error occurred\n\n文字起こしパイプラインが異常終了しました: 壊れた応答");
  EXPECT_TRUE(history(*database).empty());

  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Recording);
}

// The pipeline is held open by hang(), so the state stays Processing. A start in that state is
// ignored with a debug log, and the capture is started only once. After release() and the return
// to Idle, the next start goes through.
TEST_F(Processing, NoStartWhileProcessingAndAcceptedAgainOnceIdle) {
  pipeline->answer_text("こんにちは");
  pipeline->hang();
  dictate(8000);
  // Waits until the pipeline has its call, so the state is surely Processing before the start is
  // tried.
  ASSERT_TRUE(eventually([&] { return pipeline->calls().size() == 1; }));

  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Processing);
  EXPECT_EQ(capture.starts().size(), 1u);
  EXPECT_EQ(logs.count(spdlog::level::debug, "録音開始要求を無視（既に録音中またはProcessing中）"), 1u);

  pipeline->release();
  wait_for_idle();
  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Recording);
  EXPECT_EQ(capture.starts().size(), 2u);
}

class SlowPipeline : public DictationTest {
 protected:
  // A 50 ms notice threshold lets a held pipeline pass it quickly. The log shows it as 0.05秒.
  SlowPipeline() { config.slow_pipeline_notice_ms = 50ms; }
};

// A long recording on a large offline model takes as long as it takes: nothing the user said is
// thrown away, and the state shows the processing until the result is in.
TEST_F(SlowPipeline, AResultPastTheNoticeIsStillStoredAnnouncedAndDelivered) {
  pipeline->answer_text("遅れて届いた結果");
  pipeline->hang();
  dictate(8000);
  // Passing the notice only logs a warning: no error code, no notification, and the state stays
  // Processing.
  ASSERT_TRUE(eventually([&] {
    return logs.count(spdlog::level::warn, "文字起こしパイプラインが0.05秒を過ぎても処理中です。結果を待ち続けます") ==
           1;
  }));
  EXPECT_EQ(state(), RecordingState::Processing);
  EXPECT_TRUE(error_codes().empty());
  EXPECT_TRUE(notifier->shown().empty());
  // No newer dictation can overtake it: the late result stays the latest one.
  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Processing);
  EXPECT_EQ(capture.starts().size(), 1u);

  pipeline->release();
  wait_for_idle();

  const auto rows = history(*database);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].output_text, "遅れて届いた結果");
  const auto requests = output->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "遅れて届いた結果");
  EXPECT_EQ(event_names(*events),
            (std::vector<std::string>{"recording", "processing", "transcription-complete", "idle"}));
  EXPECT_EQ(sounds->played().back(), SoundEffect::Complete);
  EXPECT_TRUE(error_codes().empty());

  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Recording);
}

// Dropping the table makes the save fail with the database's own message. That failure is logged,
// while the announcement, the output and the completion sound still follow.
TEST_F(Processing, LostHistoryRowStillAnnouncesAndDelivers) {
  pipeline->answer_text("こんにちは");
  sql("DROP TABLE history");
  dictate(8000);
  wait_for_idle();

  EXPECT_EQ(logs.count(spdlog::level::err, "履歴の保存に失敗: no such table: history"), 1u);
  EXPECT_EQ(events->payloads("transcription-complete"), std::vector<nlohmann::json>{"こんにちは"});
  EXPECT_EQ(output->requests().size(), 1u);
  EXPECT_EQ(sounds->played().back(), SoundEffect::Complete);
}

// The application never fetched the paste: the user learns that the text waits on the clipboard,
// once, in the interface language.
TEST_F(Processing, TextLeftOnTheClipboardIsToldInOneNotification) {
  // With the LeftOnClipboard outcome, every dictation adds exactly one notification in the current
  // interface language and no error code. Both dictations are still stored, giving 2 rows.
  pipeline->answer_text("こんにちは");
  output->report(OutputOutcome::LeftOnClipboard);
  const std::pair<const char*, platform::Notification> cases[] = {
      {R"("ja")", {"ペーストできませんでした", "テキストはクリップボードにあります。手動で貼り付けてください。"}},
      {R"("en")", {"Paste failed", "The text is on the clipboard. Please paste it by hand."}},
  };
  for (const auto& [language, expected] : cases) {
    SCOPED_TRACE(language);
    set("language", language);
    const std::size_t before = notifier->shown().size();
    dictate(8000);
    wait_for_idle();
    const auto shown = notifier->shown();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().title, expected.title);
    EXPECT_EQ(shown.back().body, expected.body);
  }
  EXPECT_TRUE(error_codes().empty());
  EXPECT_EQ(history(*database).size(), 2u);
}

// Two shapes of output failure. A returned error is logged with its display text. An exception
// from the output callback is logged as a panic with the exception's text, not the configured
// error. Both still end with the completion sound and a stored row.
TEST_F(Processing, FailedOutputIsLoggedAndTheDictationStillEnds) {
  struct Case {
    std::function<void(RecordingOutput&)> arrange;
    std::string logged;
  };
  const Case cases[] = {
      {[](RecordingOutput& out) { out.fail_with(core::AppError::Clipboard("開けません")); },
       "テキストのペーストに失敗: クリップボードエラー: 開けません"},
      {[](RecordingOutput& out) {
         out.fail_with(core::AppError::Clipboard("未使用"));
         out.on_output([] { throw std::runtime_error("X サーバーが消えました"); });
       },
       "ペーストタスクがパニック: X サーバーが消えました"},
  };
  pipeline->answer_text("こんにちは");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    c.arrange(*output);
    dictate(8000);
    wait_for_idle();
    EXPECT_EQ(logs.count(spdlog::level::err, c.logged), 1u);
    EXPECT_EQ(sounds->played().back(), SoundEffect::Complete);
  }
  EXPECT_EQ(history(*database).size(), 2u);
}

// Events start failing while the pipeline is held, so every event from the release on fails. The
// failures are only warnings: the state reaches Idle, and the row and the output request are still
// made.
TEST_F(Processing, FailedEventsAreWarningsAndTheStateStillReturnsToIdle) {
  pipeline->answer_text("こんにちは");
  pipeline->hang();
  dictate(8000);
  events->fail_from_now_on();
  pipeline->release();
  ASSERT_TRUE(eventually([&] { return state() == RecordingState::Idle; }));
  // The state-change warning is awaited on its own rather than assumed once the state reads Idle.
  ASSERT_TRUE(
      eventually([&] { return logs.count(spdlog::level::warn, "recording-state-changedイベントの発行に失敗") == 1; }));
  EXPECT_EQ(logs.count(spdlog::level::warn, "transcription-completeイベントの発行に失敗: window is gone"), 1u);
  EXPECT_EQ(history(*database).size(), 1u);
  EXPECT_EQ(output->requests().size(), 1u);
}

}  // namespace
}  // namespace tamberly::coordinator::testing
