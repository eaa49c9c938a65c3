/*
 * Tests how stored binding texts become live bindings and how init_hotkeys picks a backend. The
 * first starter is the keyboard-hook primary and the second is the global-shortcut fallback. The
 * resulting status records which one runs, whether push-to-talk works, why it fell back and which
 * bindings could not be taken. started and refused are starters that always succeed or always
 * fail, so the choice and its log lines can be checked without an X server. The last test checks
 * the JSON form of the status.
 */
#include "shortcut/hotkeys.h"

#include "hotkey_test_util.h"
#include "log_capture.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamberly::shortcut {
namespace {

using tamberly::testing::LogCapture;

constexpr KeyCode kCtrl{XK_Control_L};
constexpr KeyCode kShift{XK_Shift_L};

// Overrides nothing, so creating it with make_unique compiles only because IHotkeyBackend leaves
// no pure virtual member.
class FakeBackend final : public IHotkeyBackend {};

BackendStart started(const BackendContext&) {
  return std::make_unique<FakeBackend>();
}
BackendStart refused(const BackendContext&) {
  // The error's ApiFailure is what reaches the status as fallback_reason when this starter is
  // used.
  return std::unexpected(BackendStartError{FallbackReason::ApiFailure, "cannot open the X display \":99\""});
}

HotkeyTexts defaults() {
  return hotkey_texts(models::Settings{});
}

TEST(HotkeyStartup, StoredTextsBecomeLiveBindingsWithDefaultsForWhatCannotBeRead) {
  const BindingPair standard = live_bindings_from_texts(defaults());
  EXPECT_EQ(standard.toggle, (LiveBinding{{kCtrl, kShift}, KeyCode{XK_space}}));
  EXPECT_EQ(standard.ptt, (LiveBinding{{kCtrl, kShift}, KeyCode{XK_a}}));

  // Arguments are toggle key, toggle modifiers, push-to-talk key, push-to-talk modifiers. The
  // stored modifier order is kept (Shift then Ctrl), and "Home" is accepted here even though
  // shortcut_text has no word for it.
  const BindingPair stored = live_bindings_from_texts({"Home", R"(["Alt"])", "F5", R"(["Shift","Control"])"});
  EXPECT_EQ(stored.toggle, (LiveBinding{{KeyCode{XK_Alt_L}}, KeyCode{XK_Home}}));
  EXPECT_EQ(stored.ptt, (LiveBinding{{kShift, kCtrl}, KeyCode{XK_F5}}));

  // Unknown key names, "[]", non-JSON text and lists of unknown names all fall back.
  for (const std::string modifiers : {"[]", "not json", R"(["Hyper"])", ""}) {
    // "Nope" and the lowercase "keya" are unknown key names; with each bad modifier text both
    // bindings come out equal to the defaults.
    const BindingPair fallen = live_bindings_from_texts({"Nope", modifiers, "keya", modifiers});
    EXPECT_EQ(fallen.toggle, standard.toggle) << modifiers;
    EXPECT_EQ(fallen.ptt, standard.ptt) << modifiers;
  }
}

TEST(HotkeyStartup, PrimaryBackendInUse) {
  testing::FakeCoordinator coordinator;
  LogCapture logs;
  // Starters are given as primary, then fallback; here the primary starts.
  const auto hotkeys = init_hotkeys(coordinator.link(), defaults(), {started, refused});
  ASSERT_TRUE(hotkeys.backend);
  // Status fields in order: implementation, push-to-talk supported, fallback reason, unavailable
  // bindings.
  EXPECT_EQ(hotkeys.status->get(), (ShortcutStatus{HotkeyImplementation::Keyhook, true, std::nullopt, {}}));
  EXPECT_EQ(logs.count(spdlog::level::info, "キーボードフック実装をプライマリとして使用します"), 1u);
  EXPECT_FALSE(logs.contains("フォールバック"));
}

TEST(HotkeyStartup, FallbackWhenThePrimaryCannotStart) {
  testing::FakeCoordinator coordinator;
  LogCapture logs;
  // The primary fails and the fallback starts, so push-to-talk is reported unsupported and the
  // reason comes from refused's error.
  const auto hotkeys = init_hotkeys(coordinator.link(), defaults(), {refused, started});
  ASSERT_TRUE(hotkeys.backend);
  EXPECT_EQ(hotkeys.status->get(),
            (ShortcutStatus{HotkeyImplementation::GlobalShortcut, false, FallbackReason::ApiFailure, {}}));
  // The warning carries the starter's own error text after the colon.
  EXPECT_EQ(logs.count(spdlog::level::warn, "キーボードフックバックエンドの起動に失敗: cannot open the X display"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::info, "グローバルショートカットプラグインにフォールバックします"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::info, "グローバルショートカット実装をフォールバックとして使用します"), 1u);
}

TEST(HotkeyStartup, NeitherBackendSaysSoInTheStatus) {
  testing::FakeCoordinator coordinator;
  LogCapture logs;
  // With both refused no backend is kept and the implementation is NoHotkeys, yet the reason still
  // records ApiFailure.
  const auto hotkeys = init_hotkeys(coordinator.link(), defaults(), {refused, refused});
  EXPECT_FALSE(hotkeys.backend);
  EXPECT_EQ(hotkeys.status->get(),
            (ShortcutStatus{HotkeyImplementation::NoHotkeys, false, FallbackReason::ApiFailure, {}}));
  EXPECT_EQ(logs.count(spdlog::level::err, "フォールバックの登録にも失敗: cannot open the X display"), 1u);
  EXPECT_EQ(logs.count(spdlog::level::err, "ホットキーが使用できません"), 1u);
  // The bindings are live all the same: commands can change them.
  EXPECT_EQ(hotkeys.bindings->snapshot().toggle.key, KeyCode{XK_space});
}

TEST(HotkeyStatus, CrossesTheCommandBoundaryWithSnakeCaseKeys) {
  // ordered_json keeps the fields in the order the conversion writes them, so dump can be compared
  // as a plain string. Enums come out snake_case, nullopt as null and BindingId values as
  // lowercase names.
  const nlohmann::ordered_json keyhook = ShortcutStatus{HotkeyImplementation::Keyhook, true, std::nullopt, {}};
  EXPECT_EQ(keyhook.dump(),
            R"({"implementation":"keyhook","ptt_supported":true,"fallback_reason":null,"unavailable_bindings":[]})");
  const nlohmann::ordered_json fallback =
      ShortcutStatus{HotkeyImplementation::GlobalShortcut, false, FallbackReason::ApiFailure, {BindingId::Toggle}};
  EXPECT_EQ(fallback.dump(),
            R"({"implementation":"global_shortcut","ptt_supported":false,"fallback_reason":"api_failure",)"
            R"("unavailable_bindings":["toggle"]})");
  const nlohmann::ordered_json none = ShortcutStatus{
      HotkeyImplementation::NoHotkeys, false, FallbackReason::Other, {BindingId::Toggle, BindingId::Ptt}};
  EXPECT_EQ(none.dump(), R"({"implementation":"none","ptt_supported":false,"fallback_reason":"other",)"
                         R"("unavailable_bindings":["toggle","ptt"]})");
}

}  // namespace
}  // namespace tamberly::shortcut
