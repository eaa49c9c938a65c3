// The start of a dictation with the program's flow: the preflight check of the transcription mode,
// the settings the capture starts with, and a microphone that does not start.
#include "dictation_fixture.h"

#include <nlohmann/json.hpp>

namespace tamberly::coordinator::testing {
namespace {

using Command = CoordinatorCommand;

// Fixture for refused starts, with a check that nothing moved.
class StartRecording : public DictationTest {
 protected:
  // The start was refused: nothing touched the microphone, nothing played, the state never moved.
  void expect_refused() {
    EXPECT_EQ(state(), RecordingState::Idle);
    EXPECT_TRUE(capture.starts().empty());
    EXPECT_TRUE(sounds->played().empty());
    EXPECT_TRUE(events->states().empty());
    EXPECT_EQ(tray->refreshes, 0);
  }
};

// An empty stored key is refused just like a missing key. Only "ja" gives Japanese text; "en", and
// an unmatched code such as upper-case "JA", give the English text.
TEST_F(StartRecording, OnlineWithoutAUsableKeyIsRefusedWithApiErrorInTheInterfaceLanguage) {
  struct Case {
    std::string language;                   // JSON text of the setting
    std::optional<std::string> stored_key;  // nothing: no key stored
    std::string title;
    std::string body;
  };
  const Case cases[] = {
      {R"("ja")", std::nullopt, "APIエラー", "APIキーを確認してください"},
      {R"("ja")", "", "APIエラー", "APIキーを確認してください"},
      {R"("en")", std::nullopt, "API Error", "Please check your API key"},
      {R"("JA")", std::nullopt, "API Error", "Please check your API key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + (c.stored_key ? " with an empty key" : " without a key"));
    set("language", c.language);
    // A present stored_key, even an empty one, is written to the secret store. Otherwise the key
    // is erased.
    if (c.stored_key) {
      secrets->put("openai-api-key", *c.stored_key);
    } else {
      secrets->erase("openai-api-key");
    }
    const auto notifications_before = notifier->shown().size();

    deliver(Command::StartRecording);

    EXPECT_EQ(error_codes().back(), "api_error");
    ASSERT_EQ(notifier->shown().size(), notifications_before + 1);
    EXPECT_EQ(notifier->shown().back().title, c.title);
    EXPECT_EQ(notifier->shown().back().body, c.body);  // the table text alone
    expect_refused();
  }
  // One warning per refused case, four in all.
  EXPECT_EQ(logs.count(spdlog::level::warn, "プリフライトチェック失敗: APIキー未設定"), 4u);
}

// Offline mode needs the chosen model to be known and its file to be on disk. A file named
// "parakeet-v3" does not make that id start, and "whisper-tiny" is refused until its file is
// present.
TEST_F(StartRecording, OfflineNeedsTheChosenCatalogModelOnDisk) {
  set("transcription_mode", R"("offline")");
  put_model_file("parakeet-v3");  // a file of that name does not make an unknown id a model
  for (const std::string model : {"whisper-tiny", "parakeet-v3"}) {
    SCOPED_TRACE(model);
    set("offline_model", "\"" + model + "\"");
    deliver(Command::StartRecording);
    EXPECT_EQ(error_codes().back(), "model_not_downloaded");
    EXPECT_EQ(notifier->shown().back().title, "モデル未ダウンロード");
    EXPECT_EQ(notifier->shown().back().body, "設定画面からモデルをダウンロードしてください");
    EXPECT_EQ(logs.count(spdlog::level::warn, "プリフライトチェック失敗: オフラインモデル未DL (" + model + ")"), 1u);
    expect_refused();
  }

  put_model_file("ggml-tiny.bin");
  set("offline_model", R"("whisper-tiny")");
  secrets->erase("openai-api-key");  // not asked for offline
  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Recording);
  // The two error codes come from the two refusals in the loop; the successful offline start adds
  // none, even with no API key.
  EXPECT_EQ(error_codes().size(), 2u);
}

// "Offline" does not match "offline", and with no key the start still succeeds. So the mode match
// is case-sensitive, and neither preflight check runs for any other value.
TEST_F(StartRecording, AnotherModeIsNotChecked) {
  set("transcription_mode", R"("Offline")");
  secrets->erase("openai-api-key");
  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Recording);
  EXPECT_TRUE(error_codes().empty());
  EXPECT_TRUE(notifier->shown().empty());
}

// The silence and microphone settings are passed to the capture start as stored. A successful
// start emits one state event, plays one Start sound and refreshes the tray once.
TEST_F(StartRecording, CaptureStartsWithTheSilenceAndMicrophoneSettings) {
  set("silence_threshold_sec", "7");
  set("silence_auto_stop", "false");
  set("microphone_device_id", R"("USB Mic")");
  deliver(Command::StartRecording);

  ASSERT_EQ(capture.starts().size(), 1u);
  EXPECT_EQ(capture.starts()[0].silence_threshold_sec, 7u);
  EXPECT_FALSE(capture.starts()[0].silence_auto_stop);
  EXPECT_EQ(capture.starts()[0].device_name, "USB Mic");
  EXPECT_EQ(events->states(), std::vector<nlohmann::json>{"recording"});
  EXPECT_EQ(sounds->played(), std::vector{services::SoundEffect::Start});
  EXPECT_EQ(tray->refreshes, 1);
}

// With the settings table gone the start still succeeds, using a 3 s silence threshold and auto
// stop turned on.
TEST_F(StartRecording, UnreadableSettingsStartWithTheDefaults) {
  sql("DROP TABLE settings");
  deliver(Command::StartRecording);
  EXPECT_EQ(state(), RecordingState::Recording);
  ASSERT_EQ(capture.starts().size(), 1u);
  EXPECT_EQ(capture.starts()[0].silence_threshold_sec, 3u);
  EXPECT_TRUE(capture.starts()[0].silence_auto_stop);
}

// The context is the process name, the cleaned title and a category. Runs of whitespace in the
// title collapse to one space and the ends are trimmed, so "  Gmail\t- Inbox\r\n" becomes "Gmail -
// Inbox". A missing process becomes "unknown", and no match gives an empty category.
TEST_F(StartRecording, FormattingChoosesTheCategoryOfTheApplicationInFront) {
  set("format_enabled", "true");
  pipeline->answer_text("本文");
  struct Case {
    std::optional<platform::ForegroundWindow> window;
    RecordingContext context;
  };
  const Case cases[] = {
      {platform::ForegroundWindow{"Inbox - Mozilla Thunderbird", "thunderbird"},
       {"thunderbird", "Inbox - Mozilla Thunderbird", "email"}},
      // A browser is sorted by the page it shows; the title is cleaned first.
      {platform::ForegroundWindow{"  Gmail\t- Inbox\r\n", "firefox"}, {"firefox", "Gmail - Inbox", "email"}},
      {platform::ForegroundWindow{"Example Domain", "firefox"}, {"firefox", "Example Domain", "browser"}},
      {platform::ForegroundWindow{"", "gimp"}, {"gimp", "", ""}},
      {platform::ForegroundWindow{"Notes", std::nullopt}, {"unknown", "Notes", ""}},
      {std::nullopt, {"unknown", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context.process_name + " / " + c.context.window_title);
    foreground->set(c.window);
    dictate(8000);
    wait_for_idle();
    ASSERT_FALSE(pipeline->calls().empty());
    EXPECT_EQ(pipeline->calls().back().context, c.context);
  }
  // Only the Thunderbird dictation produced this exact line, hence one.
  EXPECT_EQ(logs.count(spdlog::level::info,
                       "コンテキスト検出: process=thunderbird, title=Inbox - Mozilla Thunderbird, category=email"),
            1u);
}

// While the user speaks, the output reads what it will put back and the pipeline opens its
// connection; the output gets its own preparation back with the text, and nothing of it outlives the
// dictation.
TEST_F(StartRecording, OutputAndPipelineGetReadyWhileTheUserSpeaks) {
  set("paste_method", R"("shift_insert")");
  set("format_enabled", "true");
  foreground->set(platform::ForegroundWindow{"Inbox - Mozilla Thunderbird", "thunderbird"});
  pipeline->answer_text("本文");
  // Gives the stop half a second of samples, enough to be processed.
  capture.record_samples(8000);
  deliver(Command::StartRecording);
  ASSERT_EQ(state(), RecordingState::Recording);

  const auto made = output->preparations();
  ASSERT_EQ(made.size(), 1u);
  // Keeps the preparation alive through a shared pointer so its fields can be read.
  // clipboard_handling is "dont_modify" because the test never set it.
  auto preparation = made[0].lock();
  ASSERT_NE(preparation, nullptr);
  EXPECT_EQ(preparation->paste_method, "shift_insert");
  EXPECT_EQ(preparation->clipboard_handling, "dont_modify");
  // The pipeline prepares asynchronously, so its preparation is awaited rather than read at once.
  ASSERT_TRUE(eventually([&] { return pipeline->preparations().size() == 1; }));
  EXPECT_EQ(pipeline->preparations()[0].context,
            (RecordingContext{"thunderbird", "Inbox - Mozilla Thunderbird", "email"}));
  EXPECT_EQ(pipeline->preparations()[0].settings.paste_method, "shift_insert");

  deliver(Command::StopRecording);
  wait_for_idle();
  // The output receives exactly the preparation it made. Once the test drops its own shared
  // pointer, expiry proves nothing else still holds it.
  EXPECT_EQ(output->handed_preparations(), std::vector<const OutputPreparation*>{preparation.get()});
  preparation.reset();
  EXPECT_TRUE(made[0].expired());
}

// With formatting off, the pipeline gets no context and the foreground window is never read.
TEST_F(StartRecording, WithoutFormattingTheWindowInFrontIsNotRead) {
  foreground->set(platform::ForegroundWindow{"Inbox", "thunderbird"});
  pipeline->answer_text("本文");
  dictate(8000);
  wait_for_idle();
  ASSERT_EQ(pipeline->calls().size(), 1u);
  EXPECT_EQ(pipeline->calls()[0].context, std::nullopt);
  EXPECT_EQ(foreground->reads(), 0);
}

// Unreadable categories give a warning, and the dictation goes on without any context.
TEST_F(StartRecording, UnreadableCategoriesStartWithoutAContext) {
  set("format_enabled", "true");
  sql("DROP TABLE format_categories");
  foreground->set(platform::ForegroundWindow{"Inbox", "thunderbird"});
  pipeline->answer_text("本文");
  dictate(8000);
  wait_for_idle();
  EXPECT_EQ(logs.count(spdlog::level::warn, "フォーマットカテゴリの読み込みに失敗: no such table: format_categories"),
            1u);
  ASSERT_EQ(pipeline->calls().size(), 1u);
  EXPECT_EQ(pipeline->calls()[0].context, std::nullopt);
}

// An audio stream error is reported as mic_not_found too, with its own message appended after a
// blank line. MicNotFound itself gives the table text alone.
TEST_F(StartRecording, MicrophoneThatDoesNotStartIsReportedAsMicNotFound) {
  struct Case {
    core::AppError error;
    std::string language;
    std::string title;
    std::string body;
  };
  const Case cases[] = {
      {core::AppError::MicNotFound(), R"("en")", "Mic Not Found", "No microphone detected"},
      {core::AppError::MicNotFound(), R"("ja")", "マイク未接続", "マイクが検出されません"},
      {core::AppError::AudioStream("デバイスが使用中です"), R"("ja")", "マイク未接続",
       "マイクが検出されません\n\n音声ストリームの開始に失敗しました: デバイスが使用中です"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message());
    set("language", c.language);
    capture.answer_start(AnswerError{.error = c.error});
    deliver(Command::StartRecording);

    EXPECT_EQ(state(), RecordingState::Idle);
    EXPECT_EQ(error_codes().back(), "mic_not_found");
    EXPECT_EQ(notifier->shown().back().title, c.title);
    EXPECT_EQ(notifier->shown().back().body, c.body);
  }
  // Across all three failed starts, no state event was emitted and no sound was played.
  EXPECT_TRUE(events->states().empty());
  EXPECT_TRUE(sounds->played().empty());
}

}  // namespace
}  // namespace tamberly::coordinator::testing
