// Dictation end to end, as a user does it: the real program in fresh folders on the test desktop,
// an OpenAI key stored through the key command, a text window in front, the toggle hotkey pressed,
// words spoken into the microphone, the hotkey pressed again - and the text that the (fake, local)
// transcription service answers lands in the window and in the history.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "connection_counter.h"
#include "desktop_tools.h"
#include "fake_transcription_service.h"
#include "tamberly_program.h"
#include "test_env.h"

namespace tamberly {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildProcess;
using testing::FakeTranscriptionService;
using testing::TamberlyProgram;
using testing::TextWindow;

constexpr const char* kApiKey = "sk-e2e-0123456789abcdefghijklmnop";
constexpr const char* kToggleHotkey = "ctrl+shift+space";  // the default toggle binding
constexpr const char* kWindowTitle = "E2E notes";
const std::string kFirstText = "こんにちは、音声入力のテストです。";
const std::string kSecondText = "無音で自動的に止まりました。";

// Generous bounds: the program starts two web views, and the desktop is shared with other tests.
constexpr auto kProgramStart = 60s;
constexpr auto kStateChange = 15s;
constexpr auto kDelivery = 30s;

// Watches the session bus for desktop notifications (dbus-monitor).
class NotificationMonitor {
 public:
  NotificationMonitor()
      : monitor_({"dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"}) {
    // dbus-monitor gives up its bus name once it is a monitor: from then on it sees every call.
    ready_ = read_until([&] { return seen_.find("member=NameLost") != std::string::npos; }, 10s);
  }
  bool ready() const { return ready_; }

  // Waits until `count` notifications with exactly this title and body were sent.
  bool wait_for(const std::string& title, const std::string& body, std::size_t count, std::chrono::seconds timeout) {
    return read_until([&] { return occurrences(title, body) >= count; }, timeout);
  }
  std::size_t occurrences(const std::string& title, const std::string& body) const {
    // The Notify call's arguments, one per line: app name, replaced id, icon, title, body, ...
    const std::string needle = "string \"" + title + "\"\n   string \"" + body + "\"\n";
    std::size_t count = 0;
    for (auto at = seen_.find(needle); at != std::string::npos; at = seen_.find(needle, at + 1)) ++count;
    return count;
  }
  const std::string& seen() const { return seen_; }

 private:
  template <typename Condition>
  bool read_until(Condition condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (auto line = monitor_.read_line(left)) seen_ += *line + "\n";
    }
    return true;
  }

  ChildProcess monitor_;
  std::string seen_;
  bool ready_ = false;
};

class DictationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    // A desktop microphone's usual format; the program converts it to 16 kHz mono itself.
    testing::make_speech_wav("hello, this is a dictation test for the microphone", speech_wav_, 44100, 2);
    int rate = 0;
    speech_seconds_ = static_cast<double>(testing::read_wav_mono(speech_wav_, &rate).size()) / rate;
    ASSERT_GT(speech_seconds_, 1.0);
  }

  // Speaks into the microphone: plays the speech into the virtual microphone and returns when it
  // has been played.
  void speak() const { ASSERT_EQ(testing::run_command({"paplay", "--device=micfeed", speech_wav_.string()}), 0); }

  // A recording that holds the whole speech and not much more than the pauses around it.
  testing::UploadExpectations upload_expectations() const {
    return {.api_key = kApiKey, .min_seconds = speech_seconds_ * 0.9, .max_seconds = speech_seconds_ + 20.0};
  }

  static void expect_ok(const json& envelope, const std::string& what) {
    EXPECT_EQ(envelope.value("ok", false), true) << what << ": " << envelope.dump();
  }

  // The user's text window, started after the program's main window has come up, and in front.
  static void bring_up_window(const TextWindow& window) {
    ASSERT_TRUE(window.ready()) << "the text window did not get the focus";
    ASSERT_TRUE(testing::eventually([] { return testing::active_window_title() == kWindowTitle; }, 10s))
        << "the window in front is \"" << testing::active_window_title() << "\"";
  }

  testing::TempDir scratch_;
  std::filesystem::path speech_wav_ = scratch_ / "speech.wav";
  double speech_seconds_ = 0;
};

TEST_F(DictationEndToEnd, SpokenWordsLandInTheFocusedWindowAndInTheHistory) {
  FakeTranscriptionService openai({kFirstText, kSecondText}, upload_expectations());
  testing::ConnectionCounter connections(openai.port());
  TamberlyProgram program({{"TAMBERLY_OPENAI_BASE_URL", connections.base_url()}});

  // A new user's set-up: the key (kept in the keyring), online recognition, stopping by hand.
  expect_ok(program.command("set_api_key", {{"key", kApiKey}}), "set_api_key");
  expect_ok(program.command("update_setting", {{"key", "transcription_mode"}, {"value", "\"online\""}}), "online mode");
  expect_ok(program.command("update_setting", {{"key", "silence_auto_stop"}, {"value", "false"}}), "auto-stop off");

  ASSERT_TRUE(program.start(kProgramStart)) << program.log();
  ASSERT_TRUE(program.wait_for_main_window_in_front(kProgramStart))
      << "in front is \"" << testing::active_window_title() << "\"\n"
      << program.log();
  // Something the user copied earlier, which the dictation must not take away.
  testing::ClipboardOwner copied_earlier(std::string("copied earlier"), {});
  ASSERT_TRUE(copied_earlier.ready());
  TextWindow window(kWindowTitle);
  bring_up_window(window);

  // Press, speak, press.
  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  ASSERT_TRUE(program.wait_for_log("状態遷移: Idle → Recording", 1, kStateChange)) << program.log();
  speak();
  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  ASSERT_TRUE(program.wait_for_log("状態遷移: Recording → Processing", 1, kStateChange)) << program.log();

  EXPECT_TRUE(window.wait_for_text(kFirstText, kDelivery))
      << "the window holds \"" << window.text() << "\"; in front is \"" << testing::active_window_title() << "\"\n"
      << program.log();
  EXPECT_EQ(openai.uploads(), 1u);
  EXPECT_EQ(openai.problems(), std::vector<std::string>{});

  // The text goes out while the history row is written.
  ASSERT_TRUE(program.wait_for_log("履歴に保存しました", 1, kDelivery)) << program.log();
  const json found = program.command("search_history", {{"query", "音声入力"}, {"offset", 0}, {"limit", 20}});
  expect_ok(found, "search_history");
  ASSERT_EQ(found["value"]["totalCount"], 1) << found.dump();
  const json& entry = found["value"]["entries"][0];
  EXPECT_EQ(entry["outputText"], kFirstText);
  EXPECT_EQ(entry["transcriptionMode"], "online");
  EXPECT_EQ(entry["transcriptionModel"], "whisper-1");
  EXPECT_GE(entry["durationMs"].get<double>(), speech_seconds_ * 900) << entry.dump();

  ASSERT_TRUE(program.wait_for_log("テキストをペーストしました", 1, kDelivery)) << program.log();
  EXPECT_EQ(testing::read_clipboard("UTF8_STRING"), "copied earlier");

  // The user turns silence auto-stop on and dictates again, this time without pressing the hotkey to
  // stop. Only an idle program starts a dictation: the second start shows that the first one ended
  // in the idle state. (The user looks at the result until the program is idle.)
  ASSERT_TRUE(program.wait_until_idle(kDelivery)) << program.log();
  expect_ok(program.command("update_setting", {{"key", "silence_auto_stop"}, {"value", "true"}}), "auto-stop on");
  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  ASSERT_TRUE(program.wait_for_log("状態遷移: Idle → Recording", 2, kStateChange)) << program.log();
  speak();
  EXPECT_TRUE(program.wait_for_log("VADから無音自動停止通知を受信しました", 1, 20s)) << program.log();
  EXPECT_TRUE(window.wait_for_text(kFirstText + kSecondText, kDelivery))
      << "the window holds \"" << window.text() << "\"\n"
      << program.log();

  EXPECT_EQ(program.state_changes(), (std::vector<std::string>{"Idle → Recording", "Recording → Processing",
                                                               "Idle → Recording", "Recording → Processing"}))
      << program.log();
  EXPECT_EQ(program.recording_state_events(),
            (std::vector<std::string>{"Recording", "Processing", "Recording", "Processing"}))
      << program.log();
  EXPECT_EQ(openai.problems(), std::vector<std::string>{});
  const auto seconds = openai.upload_seconds();
  ASSERT_EQ(seconds.size(), 2u);
  // Stopped by the silence after the speech: about the speech and the three seconds of silence.
  EXPECT_LT(seconds[1], speech_seconds_ + 10.0);
  ASSERT_TRUE(program.wait_for_log("履歴に保存しました", 2, kDelivery)) << program.log();
  const json all = program.command("get_history", {{"offset", 0}, {"limit", 20}});
  EXPECT_EQ(all["value"]["totalCount"], 2) << all.dump();
  // Both uploads went out on the connection the first dictation opened while the user spoke.
  EXPECT_EQ(connections.accepted(), 1u);

  expect_ok(program.command("delete_api_key"), "delete_api_key");  // the keyring is shared
}

TEST_F(DictationEndToEnd, WithoutAKeyTheDictationEndsWithTheApiErrorNotification) {
  FakeTranscriptionService openai({kFirstText}, upload_expectations());
  TamberlyProgram program({{"TAMBERLY_OPENAI_BASE_URL", openai.base_url()}});
  (void)program.command("delete_api_key");  // the keyring is shared: no key from elsewhere
  ASSERT_EQ(program.command("get_api_key_exists")["value"], false);
  expect_ok(program.command("update_setting", {{"key", "transcription_mode"}, {"value", "\"online\""}}), "online mode");

  NotificationMonitor notifications;
  ASSERT_TRUE(notifications.ready()) << "dbus-monitor did not start";
  ASSERT_TRUE(program.start(kProgramStart)) << program.log();
  ASSERT_TRUE(program.wait_for_main_window_in_front(kProgramStart))
      << "in front is \"" << testing::active_window_title() << "\"\n"
      << program.log();
  TextWindow window(kWindowTitle);
  bring_up_window(window);

  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  EXPECT_TRUE(notifications.wait_for("APIエラー", "APIキーを確認してください", 1, 15s))
      << notifications.seen() << program.log();
  // Still idle: the next press is taken as a new start and refused the same way.
  ASSERT_TRUE(testing::press_keys(kToggleHotkey));
  EXPECT_TRUE(notifications.wait_for("APIエラー", "APIキーを確認してください", 2, 15s))
      << notifications.seen() << program.log();

  EXPECT_EQ(program.log_count("プリフライトチェック失敗: APIキー未設定"), 2u) << program.log();
  EXPECT_EQ(program.state_changes(), std::vector<std::string>{}) << "no recording starts without a key";
  EXPECT_EQ(program.recording_state_events(), std::vector<std::string>{});
  EXPECT_EQ(openai.uploads(), 0u);
  EXPECT_EQ(window.text(), "");
}

}  // namespace
}  // namespace tamberly
