// A dictation's text reaches the focused application through the real X11 clipboard and keyboard:
// a GTK text window on the test desktop shows what arrived, and another GTK program stands for
// whatever held the clipboard before.
// gtest comes before the X11 headers, whose macros (None, Bool…) clash with its names.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <random>
#include <thread>

#include "desktop_tools.h"
#include "log_capture.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_connection.h"
#include "platform/xtest_keyboard.h"
#include "services/output_service.h"
#include "test_env.h"

namespace tamberly::services {
namespace {

using testing::ClipboardOwner;
using testing::PasteKeys;
using testing::read_clipboard;
using testing::TextWindow;
using testing::XSelection;

const std::string kText = "こんにちは、abc 123";

// The real keyboard, except that one event fails (as when the X server refuses it).
class KeyboardFailingAt final : public platform::IKeyboard {
 public:
  KeyboardFailingAt(platform::IKeyboard& real, platform::Key failing) : real_(real), failing_(failing) {}
  std::unique_ptr<platform::IKeySimulator> create_simulator() override {
    return std::make_unique<Simulator>(real_.create_simulator(), failing_);
  }

 private:
  class Simulator final : public platform::IKeySimulator {
   public:
    Simulator(std::unique_ptr<platform::IKeySimulator> real, platform::Key failing)
        : real_(std::move(real)), failing_(failing) {}
    std::expected<void, std::string> press(platform::Key key) override { return real_->press(key); }
    std::expected<void, std::string> release(platform::Key key) override { return real_->release(key); }
    std::expected<void, std::string> click(platform::Key key) override {
      if (key == failing_) return std::unexpected("refused");
      return real_->click(key);
    }
    std::expected<void, std::string> type_text(std::string_view text) override { return real_->type_text(text); }

   private:
    std::unique_ptr<platform::IKeySimulator> real_;
    platform::Key failing_;
  };
  platform::IKeyboard& real_;
  platform::Key failing_;
};

class OutputServiceDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    auto created = platform::X11Clipboard::create();
    ASSERT_TRUE(created.has_value()) << created.error();
    clipboard = std::move(*created);
  }

  core::AppResult<OutputOutcome> output(const std::string& text, const OutputOptions& options,
                                        platform::IKeyboard* keys = nullptr) {
    return OutputService(*clipboard, keys != nullptr ? *keys : keyboard).output_text(text, options);
  }

  std::unique_ptr<platform::X11Clipboard> clipboard;
  platform::XTestKeyboard keyboard;
  testing::LogCapture logs;
};

class PasteMethodDesktop : public OutputServiceDesktop, public ::testing::WithParamInterface<std::string> {};

TEST_P(PasteMethodDesktop, TheTextAppearsExactlyInTheFocusedWindow) {
  TextWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(output(kText, OutputOptions{GetParam(), "dont_modify", {}}));
  EXPECT_TRUE(window.wait_for_text(kText)) << window.text();
}

// "bogus" stands for any value the service does not know: it pastes like Ctrl+V.
INSTANTIATE_TEST_SUITE_P(Methods, PasteMethodDesktop, ::testing::Values("ctrl_v", "shift_insert", "direct", "bogus"),
                         [](const auto& info) { return info.param; });

TEST_F(OutputServiceDesktop, CtrlShiftVReachesTheWindowAsThatChord) {
  TextWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(output(kText, OutputOptions{"ctrl_shift_v", "copy_to_clipboard", {}}));
  EXPECT_TRUE(testing::eventually([&] {
    const auto keys = window.key_presses();
    return std::ranges::find(keys, "V ctrl shift") != keys.end();
  })) << ::testing::PrintToString(window.key_presses());
  EXPECT_EQ(read_clipboard("UTF8_STRING"), kText);
}

TEST_F(OutputServiceDesktop, ClipboardOnlyLeavesTheTextThereAndTypesNothing) {
  TextWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(output(kText, OutputOptions{"none", "copy_to_clipboard", {}}));
  EXPECT_EQ(read_clipboard("UTF8_STRING"), kText);
  // Give any stray key event time to arrive before asserting there was none.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(window.text(), "");
  EXPECT_TRUE(window.key_presses().empty()) << ::testing::PrintToString(window.key_presses());
}

TEST_F(OutputServiceDesktop, AnotherProgramsClipboardHoldsItsOldContentsAfterThePaste) {
  std::mt19937 random(7);
  std::string image(512 * 1024, '\0');
  for (auto& byte : image) byte = static_cast<char>(random() & 0xFF);
  ClipboardOwner other("old contents", {{"image/png", image}});
  ASSERT_TRUE(other.ready());
  TextWindow window;
  ASSERT_TRUE(window.ready());

  ASSERT_TRUE(output(kText, OutputOptions{"ctrl_v", "dont_modify", {}}));
  EXPECT_TRUE(window.wait_for_text(kText)) << window.text();
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "old contents");
  const auto restored_image = read_clipboard("image/png");
  ASSERT_TRUE(restored_image.has_value());
  EXPECT_TRUE(*restored_image == image);
}

// Logged by the clipboard once the content a paste will put back has been read ahead.
constexpr const char* kCopyRead = "クリップボードを先読みしました";

std::string random_image(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string image(size, '\0');
  for (auto& byte : image) byte = static_cast<char>(random() & 0xFF);
  return image;
}

// Read while the user spoke, the other program's 8 MB image is put back after the paste without the
// paste asking that program for anything.
TEST_F(OutputServiceDesktop, APasteWhoseEarlyReadIsCurrentDoesNotReadTheClipboard) {
  const std::string image = random_image(8 * 1024 * 1024, 11);
  ClipboardOwner other("old contents", {{"image/png", image}});
  ASSERT_TRUE(other.ready());
  TextWindow window;
  ASSERT_TRUE(window.ready());
  const OutputOptions options{"ctrl_v", "dont_modify", {}};
  const OutputService service(*clipboard, keyboard);

  const auto prepared = service.prepare_paste(options);
  ASSERT_TRUE(testing::eventually([&] { return logs.contains(kCopyRead); }, std::chrono::seconds(10)));
  const auto served_before_the_paste = other.served();

  ASSERT_TRUE(service.output_text(kText, options, prepared.get()));
  EXPECT_TRUE(window.wait_for_text(kText)) << window.text();
  EXPECT_EQ(other.served(), served_before_the_paste);
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "old contents");
  const auto restored_image = read_clipboard("image/png");
  ASSERT_TRUE(restored_image.has_value());
  EXPECT_TRUE(*restored_image == image);
}

// The user copies something else while speaking: that, not what the early read found, comes back.
TEST_F(OutputServiceDesktop, AClipboardChangedAfterTheEarlyReadIsRestoredWithTheNewerContent) {
  ClipboardOwner earlier("earlier contents", {{"image/png", random_image(1024 * 1024, 12)}});
  ASSERT_TRUE(earlier.ready());
  TextWindow window;
  ASSERT_TRUE(window.ready());
  const OutputOptions options{"ctrl_v", "dont_modify", {}};
  const OutputService service(*clipboard, keyboard);

  const auto prepared = service.prepare_paste(options);
  ASSERT_TRUE(testing::eventually([&] { return logs.contains(kCopyRead); }, std::chrono::seconds(10)));
  const std::string newer_image = random_image(2 * 1024 * 1024, 13);
  ClipboardOwner newer("newer contents", {{"image/jpeg", newer_image}});
  ASSERT_TRUE(newer.ready());

  ASSERT_TRUE(service.output_text(kText, options, prepared.get()));
  EXPECT_TRUE(window.wait_for_text(kText)) << window.text();
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "newer contents");
  const auto restored_image = read_clipboard("image/jpeg");
  ASSERT_TRUE(restored_image.has_value());
  EXPECT_TRUE(*restored_image == newer_image);
  EXPECT_EQ(read_clipboard("image/png"), std::nullopt);
}

// Shift+Insert in an X terminal inserts PRIMARY: the dictated text must be there, not whatever the
// user had selected, and the user's selection and clipboard come back afterwards.
TEST_F(OutputServiceDesktop, ShiftInsertIntoAProgramThatReadsPrimaryGetsTheDictatedText) {
  ClipboardOwner selected("the user's selection", {}, XSelection::Primary);
  ASSERT_TRUE(selected.ready());
  ClipboardOwner copied("the user's clipboard", {});
  ASSERT_TRUE(copied.ready());
  TextWindow terminal("terminal", PasteKeys::Primary);
  ASSERT_TRUE(terminal.ready());

  const auto outcome = output(kText, OutputOptions{"shift_insert", "dont_modify", {}});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(*outcome, OutputOutcome::Done);
  EXPECT_TRUE(terminal.wait_for_text(kText)) << terminal.text();
  EXPECT_EQ(read_clipboard("UTF8_STRING", XSelection::Primary), "the user's selection");
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "the user's clipboard");
  EXPECT_EQ(logs.count(spdlog::level::info, "テキストをペーストしました"), 1u);
}

// xterm takes Ctrl+V as a plain key: the paste is never fetched. The dictated text stays on the
// clipboard for the user to paste by hand instead of the earlier content coming back over it.
TEST_F(OutputServiceDesktop, APasteTheApplicationNeverFetchesLeavesTheTextOnTheClipboard) {
  ClipboardOwner copied("copied earlier", {});
  ASSERT_TRUE(copied.ready());
  TextWindow terminal("terminal", PasteKeys::Ignored);
  ASSERT_TRUE(terminal.ready());

  const auto outcome = output(kText, OutputOptions{"ctrl_v", "dont_modify", {}});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(*outcome, OutputOutcome::LeftOnClipboard);
  EXPECT_TRUE(testing::eventually([&] {
    const auto keys = terminal.key_presses();
    return std::ranges::find(keys, "v ctrl") != keys.end();
  })) << ::testing::PrintToString(terminal.events());
  EXPECT_EQ(terminal.text(), "");
  EXPECT_EQ(read_clipboard("UTF8_STRING"), kText);
  EXPECT_EQ(logs.count(spdlog::level::info, "テキストをペーストしました"), 0u);
  EXPECT_EQ(logs.count(spdlog::level::err, "ペーストに失敗"), 1u);
}

TEST_F(OutputServiceDesktop, TypingLeavesAnotherProgramsClipboardAlone) {
  ClipboardOwner other("old contents", {});
  ASSERT_TRUE(other.ready());
  TextWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(output(kText, OutputOptions{"direct", "dont_modify", {}}));
  EXPECT_TRUE(window.wait_for_text(kText)) << window.text();
  EXPECT_EQ(read_clipboard("UTF8_STRING"), "old contents");
}

struct SendKeyCase {
  std::string method;
  std::string key;
  std::string key_press;  // as the window reports it
  friend void PrintTo(const SendKeyCase& c, std::ostream* os) { *os << c.method << " + " << c.key; }
};

class SendKeyDesktop : public OutputServiceDesktop, public ::testing::WithParamInterface<SendKeyCase> {};

TEST_P(SendKeyDesktop, TheSendKeyArrivesAfterTheWholeText) {
  TextWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(output(kText, OutputOptions{GetParam().method, "dont_modify", GetParam().key}));
  EXPECT_TRUE(testing::eventually([&] {
    const auto keys = window.key_presses();
    return std::ranges::find(keys, GetParam().key_press) != keys.end();
  })) << ::testing::PrintToString(window.events());

  // The last text the window held before the send key is the whole dictated text.
  std::string text_before_send;
  for (const auto& event : window.events()) {
    if (event == "key-press " + GetParam().key_press) break;
    if (event.starts_with("text ")) text_before_send = event.substr(5);
  }
  EXPECT_EQ(text_before_send, kText);
}

INSTANTIATE_TEST_SUITE_P(Keys, SendKeyDesktop,
                         ::testing::Values(SendKeyCase{"ctrl_v", "enter", "Return"},
                                           SendKeyCase{"ctrl_v", "ctrl_enter", "Return ctrl"},
                                           SendKeyCase{"direct", "enter", "Return"}),
                         [](const auto& info) { return info.param.method + "_" + info.param.key; });

TEST_F(OutputServiceDesktop, NoSendKeyFollowsAFailedPaste) {
  TextWindow window;
  ASSERT_TRUE(window.ready());
  KeyboardFailingAt failing(keyboard, platform::Key::V);
  ASSERT_TRUE(output(kText, OutputOptions{"ctrl_v", "dont_modify", "enter"}, &failing));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(window.text(), "");
  const auto keys = window.key_presses();
  EXPECT_EQ(std::ranges::count_if(keys, [](const auto& k) { return k.starts_with("Return"); }), 0)
      << ::testing::PrintToString(keys);
  EXPECT_EQ(logs.count(spdlog::level::err, "Vキーの送出に失敗: refused"), 1u);

  // Control, pressed before the failure, was released again.
  const auto x = platform::X11Connection::open();
  ASSERT_NE(x, nullptr);
  char pressed[32] = {};
  XQueryKeymap(x->display(), pressed);
  const KeyCode control = XKeysymToKeycode(x->display(), XK_Control_L);
  EXPECT_EQ(pressed[control / 8] & (1 << (control % 8)), 0);
}

}  // namespace
}  // namespace tamberly::services
