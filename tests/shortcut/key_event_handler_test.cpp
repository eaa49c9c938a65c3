/*
 * Tests KeyEventHandler, which takes key downs and ups and answers whether each is swallowed or
 * passed to the application. It tracks pressed keys, so a down of a key already held counts as an
 * auto-repeat and passes. A binding fires when its key goes down while its modifiers are held; the
 * right twin of a modifier counts and extra modifiers are allowed. Toggle asks to start when idle
 * and to stop otherwise; push-to-talk starts on its key down and stops on that key's up. Bindings
 * are read from the shared ActiveHotkeys, so a write such as suspending applies to the next event.
 */
#include "shortcut/key_event_handler.h"

#include "hotkey_test_util.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace tamberly::shortcut {
namespace {

using Command = HotkeyRequest;
using Commands = std::vector<HotkeyRequest>;

constexpr KeyCode kCtrlL{XK_Control_L};
constexpr KeyCode kCtrlR{XK_Control_R};
constexpr KeyCode kShiftL{XK_Shift_L};
constexpr KeyCode kAltL{XK_Alt_L};
constexpr KeyCode kSpace{XK_space};
constexpr KeyCode kA{XK_a};

// The default bindings: toggle Ctrl+Shift+Space, push-to-talk Ctrl+Shift+A.
class HotkeyKeyEvents : public ::testing::Test {
 protected:
  // The handler and the test share bindings_, so suspend and other writes through it change what
  // the handler matches.
  HotkeyKeyEvents()
      : bindings_(std::make_shared<ActiveHotkeys>(LiveBinding{{kCtrlL, kShiftL}, kSpace},
                                                  LiveBinding{{kCtrlL, kShiftL}, kA})),
        handler_(coordinator_.link(), bindings_) {}

  HookAnswer down(KeyCode key) { return handler_.on_key_event({KeyEventKind::KeyDown, key}); }
  HookAnswer up(KeyCode key) { return handler_.on_key_event({KeyEventKind::KeyUp, key}); }
  // Modifier downs alone match no binding, so each must pass to the application.
  void hold(std::initializer_list<KeyCode> keys) {
    for (const KeyCode key : keys) EXPECT_EQ(down(key), HookAnswer::Pass);
  }
  void suspend(BindingId id, bool suspended) {
    bindings_->write([&](BindingPair& pair) { pair[id].suspended = suspended; });
  }

  // Declared before handler_, which is built from its link; members are initialised in declaration
  // order.
  testing::FakeCoordinator coordinator_;
  std::shared_ptr<ActiveHotkeys> bindings_;
  KeyEventHandler handler_;
};

TEST_F(HotkeyKeyEvents, TogglePressStartsOnceAndRepeatsPass) {
  hold({kCtrlL, kShiftL});
  EXPECT_EQ(down(kSpace), HookAnswer::Swallow);
  EXPECT_EQ(coordinator_.take(), Commands{Command::StartRecording});
  // Held: the automatic repeats reach the application and send nothing.
  EXPECT_EQ(down(kSpace), HookAnswer::Pass);
  EXPECT_EQ(down(kSpace), HookAnswer::Pass);
  // Only the toggle's press acts, so its key up goes to the application.
  EXPECT_EQ(up(kSpace), HookAnswer::Pass);  // the toggle's key up passes
  EXPECT_TRUE(coordinator_.take().empty());
}

TEST_F(HotkeyKeyEvents, ToggleStopsWhileRecordingOrProcessing) {
  hold({kCtrlL, kShiftL});
  for (const auto state : {models::RecordingState::Recording, models::RecordingState::Processing}) {
    coordinator_.set_state(state);
    EXPECT_EQ(down(kSpace), HookAnswer::Swallow);
    EXPECT_EQ(up(kSpace), HookAnswer::Pass);
    EXPECT_EQ(coordinator_.take(), Commands{Command::StopRecording});
  }
}

// Right Ctrl stands in for the binding's left Ctrl. Ctrl+Alt+Space lacks Shift and passes;
// pressing Shift while Ctrl and Alt are still held then fires. The state stays Idle, so both
// firings ask to start.
TEST_F(HotkeyKeyEvents, TwinsAndExtraKeysStillFireTheToggle) {
  hold({kCtrlR, kShiftL});
  EXPECT_EQ(down(kSpace), HookAnswer::Swallow);
  up(kSpace);
  up(kCtrlR);
  up(kShiftL);
  hold({kCtrlL, kAltL});
  EXPECT_EQ(down(kSpace), HookAnswer::Pass);  // Ctrl+Alt without Shift is no binding
  up(kSpace);
  hold({kShiftL});
  EXPECT_EQ(down(kSpace), HookAnswer::Swallow);  // Ctrl+Alt+Shift+Space: the extra Alt does not matter
  EXPECT_EQ(coordinator_.take(), (Commands{Command::StartRecording, Command::StartRecording}));
}

TEST_F(HotkeyKeyEvents, PushToTalkStartsOnPressAndStopsOnReleaseOfItsKey) {
  hold({kCtrlL, kShiftL});
  EXPECT_EQ(down(kA), HookAnswer::Swallow);
  EXPECT_TRUE(handler_.ptt_active());
  // A second down while A is held is a repeat: it passes and sends nothing.
  EXPECT_EQ(down(kA), HookAnswer::Pass);  // repeat
  // Releasing a modifier first makes no difference; only the A key up ends the recording.
  EXPECT_EQ(up(kCtrlL), HookAnswer::Pass);
  EXPECT_EQ(up(kA), HookAnswer::Swallow);
  EXPECT_FALSE(handler_.ptt_active());
  // After the stop, push-to-talk is inactive, so another up of A neither swallows nor sends.
  EXPECT_EQ(up(kA), HookAnswer::Pass);  // a second release sends nothing
  EXPECT_EQ(coordinator_.take(), (Commands{Command::StartRecording, Command::StopRecording}));
}

// While Processing, the press is still swallowed but sends nothing and push-to-talk stays
// inactive, so its key up passes.
TEST_F(HotkeyKeyEvents, PushToTalkWhileBusySendsNothingButKeepsTheKeyFromTheApplication) {
  coordinator_.set_state(models::RecordingState::Processing);
  hold({kCtrlL, kShiftL});
  EXPECT_EQ(down(kA), HookAnswer::Swallow);
  EXPECT_EQ(up(kA), HookAnswer::Pass);
  EXPECT_TRUE(coordinator_.take().empty());
  EXPECT_FALSE(handler_.ptt_active());
}

TEST_F(HotkeyKeyEvents, SuspendedBindingsPassThrough) {
  suspend(BindingId::Toggle, true);
  hold({kCtrlL, kShiftL});
  EXPECT_EQ(down(kSpace), HookAnswer::Pass);
  EXPECT_TRUE(coordinator_.take().empty());
  up(kSpace);
  suspend(BindingId::Toggle, false);
  EXPECT_EQ(down(kSpace), HookAnswer::Swallow);
  EXPECT_EQ(coordinator_.take(), Commands{Command::StartRecording});
}

// While suspended, the release passes and push-to-talk stays active. Once resumed, the next up of
// A is swallowed and sends the stop, even though A was already released.
TEST_F(HotkeyKeyEvents, PushToTalkSuspendedWhileActiveKeepsItsStateUntilAnUnsuspendedRelease) {
  hold({kCtrlL, kShiftL});
  down(kA);
  suspend(BindingId::Ptt, true);
  EXPECT_EQ(up(kA), HookAnswer::Pass);
  EXPECT_TRUE(handler_.ptt_active());
  suspend(BindingId::Ptt, false);
  EXPECT_EQ(up(kA), HookAnswer::Swallow);
  EXPECT_EQ(coordinator_.take(), (Commands{Command::StartRecording, Command::StopRecording}));
}

TEST_F(HotkeyKeyEvents, ToggleWinsWhenBothBindingsMatch) {
  // Push-to-talk is set to the same combination as toggle; the toggle is matched, asks to start,
  // and push-to-talk never turns on.
  bindings_->write([](BindingPair& pair) { pair.ptt = pair.toggle; });
  coordinator_.set_state(models::RecordingState::Idle);
  hold({kCtrlL, kShiftL});
  EXPECT_EQ(down(kSpace), HookAnswer::Swallow);
  EXPECT_FALSE(handler_.ptt_active());
  EXPECT_EQ(coordinator_.take(), Commands{Command::StartRecording});
}

TEST_F(HotkeyKeyEvents, OtherEventsPass) {
  // Events that are neither down nor up pass and are not added to the pressed keys.
  EXPECT_EQ(handler_.on_key_event({KeyEventKind::Other, kSpace}), HookAnswer::Pass);
  EXPECT_TRUE(handler_.pressed_keys().empty());
}

TEST_F(HotkeyKeyEvents, SyncingWithTheServerStateFixesUnseenPressesAndReleases) {
  // The modifier presses went to another application: the server's state brings them in.
  handler_.sync_held_modifiers({kCtrlL, kShiftL}, OtherHeldKeys::Forget);
  EXPECT_EQ(down(kSpace), HookAnswer::Swallow);
  up(kSpace);
  // A held right Control stays right; a released Shift goes, with both sides.
  down(kCtrlR);
  // Control is still reported held, so the tracked right Ctrl stays and left Ctrl is added; Shift
  // is not reported and is dropped. Keep leaves tracked non-modifier keys in place.
  handler_.sync_held_modifiers({kCtrlL}, OtherHeldKeys::Keep);
  EXPECT_EQ(handler_.pressed_keys(), (KeyCodeSet{kCtrlL, kCtrlR}));
  // A key whose release went unseen would look like a repeat; a new grab forgets it.
  down(kA);
  // Forget drops the tracked A, so its next down is a fresh press and is swallowed, not taken for
  // a repeat; Shift comes back and right Ctrl stays.
  handler_.sync_held_modifiers({kCtrlL, kShiftL}, OtherHeldKeys::Forget);
  EXPECT_EQ(handler_.pressed_keys(), (KeyCodeSet{kCtrlL, kCtrlR, kShiftL}));
  EXPECT_EQ(down(kA), HookAnswer::Swallow);
}

}  // namespace
}  // namespace tamberly::shortcut
