// The hotkey backends on a real X server: xdotool types as a user would, a window of the test's own
// stands for the application in front, and another X client can take a combination first.
#include "commands/hotkey_commands.h"
#include "shortcut/global_shortcut_impl.h"
#include "shortcut/hotkeys.h"
#include "shortcut/keyhook_impl.h"

#include "../db/db_test_util.h"
#include "hotkey_test_util.h"
#include "log_capture.h"
#include "test_env.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <thread>

namespace tamberly::shortcut {
namespace {

using namespace std::chrono_literals;
using Command = HotkeyRequest;
using tamberly::testing::run_command;

// A focused top-level window that counts the key presses it receives.
class FocusedWindow {
 public:
  FocusedWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    focus();
  }

  // Takes the focus back (a window of a test running beside this one may have taken it).
  void focus() {
    for (int attempt = 0; attempt < 100 && !focused(); ++attempt) {
      XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(10ms);
    }
  }
  ~FocusedWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool focused() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
  }

  // Key presses of `keysym` received since the last call: those that arrived before a marker key
  // (F9) typed after them. The server hands a window its key events in the order it took them, so
  // nothing typed before the marker comes after it.
  int presses_of(KeySym keysym) {
    EXPECT_EQ(run_command({"xdotool", "key", "F9"}), 0);
    int count = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != KeyPress) continue;
        const KeySym pressed = XLookupKeysym(&event.xkey, 0);
        if (pressed == XK_F9) return count;
        if (pressed == keysym) ++count;
      }
      pollfd readable{ConnectionNumber(display_), POLLIN, 0};
      poll(&readable, 1, 100);
    }
    ADD_FAILURE() << "the marker key never reached the window";
    return count;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// Another X client that holds a key combination for as long as it lives.
class OtherGrabber {
 public:
  OtherGrabber(KeySym keysym, unsigned modifiers) {
    display_ = XOpenDisplay(nullptr);
    XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
  }
  ~OtherGrabber() { XCloseDisplay(display_); }

 private:
  Display* display_ = nullptr;
};

int xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return run_command(args);
}

class HotkeyX11 : public ::testing::Test {
 protected:
  void SetUp() override { TAMBERLY_REQUIRE_TEST_DESKTOP(); }
  void TearDown() override {
    // Whatever happened, leave no key held for the next test.
    if (tamberly::testing::in_test_desktop()) xdotool({"keyup", "ctrl", "shift", "alt", "a", "q", "space"});
  }

  // One press of a combination; the commands it sent, waiting for the first.
  std::vector<Command> press(const std::string& combination) {
    EXPECT_EQ(xdotool({"key", combination}), 0);
    return received();
  }

  // The commands sent within a short while.
  std::vector<Command> received() {
    std::vector<Command> commands;
    if (auto first = coordinator_.next(2s)) commands.push_back(*first);
    while (auto more = coordinator_.next(300ms)) commands.push_back(*more);
    return commands;
  }

  testing::FakeCoordinator coordinator_;
};

TEST_F(HotkeyX11, ToggleStartsThenStopsAndTheKeyNeverReachesTheApplication) {
  FocusedWindow app;
  ASSERT_TRUE(app.focused());
  const auto hotkeys = init_hotkeys(coordinator_.link(), hotkey_texts(models::Settings{}));
  ASSERT_EQ(hotkeys.status->get(), (ShortcutStatus{HotkeyImplementation::Keyhook, true, std::nullopt, {}}));

  EXPECT_EQ(press("ctrl+shift+space"), std::vector{Command::StartRecording});
  coordinator_.set_state(models::RecordingState::Recording);
  EXPECT_EQ(press("ctrl+shift+space"), std::vector{Command::StopRecording});
  EXPECT_EQ(app.presses_of(XK_space), 0);

  // Caps Lock on, or an extra modifier held, does not hide the hotkey.
  coordinator_.set_state(models::RecordingState::Idle);
  ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
  EXPECT_EQ(press("ctrl+shift+space"), std::vector{Command::StartRecording});
  ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
  EXPECT_EQ(press("ctrl+shift+alt+space"), std::vector{Command::StartRecording});

  // Other combinations of the key reach the application untouched.
  app.focus();
  EXPECT_TRUE(press("ctrl+space").empty());
  EXPECT_EQ(app.presses_of(XK_space), 1);
}

TEST_F(HotkeyX11, PushToTalkRecordsWhileHeld) {
  const auto hotkeys = init_hotkeys(coordinator_.link(), hotkey_texts(models::Settings{}));
  ASSERT_EQ(hotkeys.status->get().implementation, HotkeyImplementation::Keyhook);

  ASSERT_EQ(xdotool({"keydown", "ctrl+shift+a"}), 0);
  EXPECT_EQ(received(), std::vector{Command::StartRecording});
  std::this_thread::sleep_for(800ms);  // past the auto-repeat delay: repeats must not stop it
  EXPECT_TRUE(coordinator_.take().empty());
  ASSERT_EQ(xdotool({"keyup", "ctrl+shift+a"}), 0);  // Ctrl comes up first
  EXPECT_EQ(received(), std::vector{Command::StopRecording});

  // Released key first, modifiers after.
  ASSERT_EQ(xdotool({"keydown", "ctrl+shift+a"}), 0);
  EXPECT_EQ(received(), std::vector{Command::StartRecording});
  ASSERT_EQ(xdotool({"keyup", "a"}), 0);
  EXPECT_EQ(received(), std::vector{Command::StopRecording});
  ASSERT_EQ(xdotool({"keyup", "ctrl+shift"}), 0);
}

TEST_F(HotkeyX11, CombinationHeldByAnotherClientIsReportedAndTheRestWorks) {
  tamberly::testing::LogCapture logs;
  auto other = std::make_unique<OtherGrabber>(XK_space, ControlMask | ShiftMask);
  const auto hotkeys = init_hotkeys(coordinator_.link(), hotkey_texts(models::Settings{}));
  EXPECT_EQ(hotkeys.status->get(),
            (ShortcutStatus{HotkeyImplementation::Keyhook, true, std::nullopt, {BindingId::Toggle}}));
  EXPECT_EQ(logs.count(spdlog::level::warn,
                       "ホットキー toggle を登録できません: the key combination is held by another X client"),
            1u);

  // The other client has the toggle's presses; push-to-talk is ours.
  EXPECT_TRUE(press("ctrl+shift+space").empty());
  ASSERT_EQ(xdotool({"keydown", "ctrl+shift+a"}), 0);
  EXPECT_EQ(received(), std::vector{Command::StartRecording});
  ASSERT_EQ(xdotool({"keyup", "ctrl+shift+a"}), 0);
  EXPECT_EQ(received(), std::vector{Command::StopRecording});

  // Once the other client lets go, the next grab attempt takes the combination.
  other.reset();
  hotkeys.bindings->write([](BindingPair&) {});
  for (int i = 0; i < 100 && !hotkeys.status->get().unavailable_bindings.empty(); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(hotkeys.status->get().unavailable_bindings.empty());
  EXPECT_EQ(press("ctrl+shift+space"), std::vector{Command::StartRecording});
}

TEST_F(HotkeyX11, ChangedAndSuspendedBindingsTakeEffectAtOnce) {
  tamberly::testing::TempDir dir;
  auto database = db::testing::open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  FocusedWindow app;
  ASSERT_TRUE(app.focused());
  auto hotkeys = init_hotkeys(coordinator_.link(), hotkey_texts(models::Settings{}));
  ASSERT_EQ(hotkeys.status->get().implementation, HotkeyImplementation::Keyhook);

  const auto changed =
      commands::change_hotkey_binding(*database, *hotkeys.bindings, {"toggle", "KeyQ", {"Ctrl", "Alt"}});
  ASSERT_TRUE(changed && changed->success);
  EXPECT_EQ(press("ctrl+alt+q"), std::vector{Command::StartRecording});
  app.focus();
  EXPECT_TRUE(press("ctrl+shift+space").empty());  // the old combination is the application's again
  EXPECT_EQ(app.presses_of(XK_space), 1);

  ASSERT_TRUE(commands::suspend_hotkey_binding(*hotkeys.bindings, {"toggle"}));
  app.focus();
  EXPECT_TRUE(press("ctrl+alt+q").empty());
  EXPECT_EQ(app.presses_of(XK_q), 1);
  ASSERT_TRUE(commands::resume_hotkey_binding(*hotkeys.bindings, {"toggle"}));
  EXPECT_EQ(press("ctrl+alt+q"), std::vector{Command::StartRecording});
}

TEST_F(HotkeyX11, AChangeToACombinationAnotherClientHoldsIsRefusedAndTheOldBindingKeepsWorking) {
  tamberly::testing::TempDir dir;
  auto database = db::testing::open_or_fail(dir / "Tamberly.db");
  ASSERT_TRUE(database);
  const OtherGrabber other(XK_q, ControlMask | Mod1Mask);
  const auto refuse = [](const BackendContext&) -> BackendStart {
    return std::unexpected(BackendStartError{FallbackReason::ApiFailure, "no listener"});
  };
  struct Case {
    const char* backend;
    HotkeyBackendStarters starters;
  };
  for (const auto& c :
       {Case{"keyhook", x11_backend_starters()}, Case{"fallback", {refuse, start_global_shortcut_backend}}}) {
    SCOPED_TRACE(c.backend);
    const auto hotkeys = init_hotkeys(coordinator_.link(), hotkey_texts(models::Settings{}), c.starters);
    const auto before = hotkeys.bindings->snapshot();

    const auto changed =
        commands::change_hotkey_binding(*database, *hotkeys.bindings, {"toggle", "KeyQ", {"Ctrl", "Alt"}});
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(*changed, models::BindingResponse::refused("このキーの組み合わせは他のアプリケーションが使用しています"));
    EXPECT_EQ(commands::get_hotkey_bindings(*database)->toggle, (models::HotkeyBinding{"Space", {"Ctrl", "Shift"}}));
    EXPECT_EQ(hotkeys.bindings->snapshot().toggle, before.toggle);

    // The old combination is still grabbed and still dictates.
    EXPECT_EQ(press("ctrl+shift+space"), std::vector{Command::StartRecording});
    EXPECT_TRUE(hotkeys.status->get().unavailable_bindings.empty());
  }
}

TEST_F(HotkeyX11, FallbackTogglesOnPressOnly) {
  const auto refuse = [](const BackendContext&) -> BackendStart {
    return std::unexpected(BackendStartError{FallbackReason::ApiFailure, "no listener"});
  };
  const auto hotkeys =
      init_hotkeys(coordinator_.link(), hotkey_texts(models::Settings{}), {refuse, start_global_shortcut_backend});
  ASSERT_EQ(hotkeys.status->get(),
            (ShortcutStatus{HotkeyImplementation::GlobalShortcut, false, FallbackReason::ApiFailure, {}}));

  EXPECT_EQ(press("ctrl+shift+space"), std::vector{Command::StartRecording});
  // Held past the auto-repeat delay: still one command.
  coordinator_.set_state(models::RecordingState::Recording);
  ASSERT_EQ(xdotool({"keydown", "ctrl+shift+space"}), 0);
  std::this_thread::sleep_for(800ms);
  ASSERT_EQ(xdotool({"keyup", "ctrl+shift+space"}), 0);
  EXPECT_EQ(received(), std::vector{Command::StopRecording});
  // No push-to-talk.
  EXPECT_TRUE(press("ctrl+shift+a").empty());
}

}  // namespace
}  // namespace tamberly::shortcut
