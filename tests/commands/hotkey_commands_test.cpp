/*
 * Tests the hotkey commands against a fixture user database and a live pair of bindings that
 * starts at the defaults: Ctrl+Shift+Space for toggle and Ctrl+Shift+A for ptt. The helpers read
 * and write raw settings rows under the database lock. change and reset wrap the commands and
 * expect them not to fail, so a refusal comes back as a BindingResponse with success false, while
 * database errors take the error side. The cases cover reading the stored names, refusals that
 * touch nothing, accepted changes, and resets. They also cover failed saves, a backend claim
 * callback that may refuse a grab, concurrent changes, suspend and resume, and the shortcut
 * status.
 */
#include "commands/hotkey_commands.h"

#include "log_capture.h"
#include "services/settings_service.h"
#include "user_data_fixture.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace tamberly::commands {
namespace {

using models::BindingResponse;
using models::HotkeyBinding;
using shortcut::BindingId;
using shortcut::KeyCode;
using shortcut::LiveBinding;
using tamberly::testing::LogCapture;

// Left-hand keysyms stand for the modifiers in live bindings; an accepted "Ctrl" turns into kCtrl,
// as the Enter case checks.
constexpr KeyCode kCtrl{XK_Control_L};
constexpr KeyCode kShift{XK_Shift_L};

class HotkeyCommands : public testing::UserDataTest {
 protected:
  // The live pair matches the defaults that get_hotkey_bindings reports when nothing is stored, so
  // duplicate checks compare against these combinations from the start.
  HotkeyCommands()
      : bindings_(LiveBinding{{kCtrl, kShift}, KeyCode{XK_space}}, LiveBinding{{kCtrl, kShift}, KeyCode{XK_a}}) {}

  // Gives the raw stored text of a settings row, or nullopt when no row exists; a failed read
  // records a failure and also gives nullopt.
  std::optional<std::string> stored(std::string_view key) {
    auto guard = database().lock();
    auto value = services::get_setting(*guard, key);
    EXPECT_TRUE(value) << value.error().message;
    return value ? *value : std::nullopt;
  }

  // ASSERT inside a void helper only returns from this helper; the calling test carries on after a
  // failed write.
  void store(std::string_view key, std::string_view value) {
    auto guard = database().lock();
    ASSERT_TRUE(services::set_setting(*guard, key, value));
  }

  // Only the error side fails here; a refused change is still a value. On error the default
  // BindingResponse comes back, so later comparisons fail visibly instead of crashing.
  BindingResponse change(const std::string& id, const std::string& key, const std::vector<std::string>& modifiers) {
    auto response = change_hotkey_binding(database(), bindings_, {id, key, modifiers});
    EXPECT_TRUE(response) << response.error();
    return response ? *response : BindingResponse{};
  }

  BindingResponse reset(const std::string& id) {
    auto response = reset_hotkey_binding(database(), bindings_, {id});
    EXPECT_TRUE(response) << response.error();
    return response ? *response : BindingResponse{};
  }

  shortcut::ActiveHotkeys bindings_;
};

// With no rows stored, the defaults are shown.
TEST_F(HotkeyCommands, BindingsReadFromTheSettingsAsStored) {
  auto shown = get_hotkey_bindings(database());
  ASSERT_TRUE(shown);
  EXPECT_EQ(
      nlohmann::ordered_json(*shown).dump(),
      R"({"toggle":{"key":"Space","modifiers":["Ctrl","Shift"]},"ptt":{"key":"KeyA","modifiers":["Ctrl","Shift"]}})");

  // Names are shown as stored, unchecked; unreadable texts fall back differently for keys and lists.
  store("toggle_hotkey_key", R"("Nonsense")");
  store("toggle_hotkey_modifiers", "not json");
  // 42 is valid JSON but not a string, so the ptt key falls back to the default KeyA. The
  // unreadable toggle list above becomes an empty list rather than the default, and the unknown
  // names Hyper and Ctrl are kept as stored.
  store("ptt_hotkey_key", "42");
  store("ptt_hotkey_modifiers", R"(["Hyper","Ctrl"])");
  shown = get_hotkey_bindings(database());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->toggle, (HotkeyBinding{"Nonsense", {}}));
  EXPECT_EQ(shown->ptt, (HotkeyBinding{"KeyA", {"Hyper", "Ctrl"}}));
}

TEST_F(HotkeyCommands, RefusalsLeaveSettingsAndLiveBindingsAlone) {
  // Suspending ptt first shows that a refused change leaves the flag set rather than
  // re-registering it.
  bindings_.write([](shortcut::BindingPair& pair) { pair.ptt.suspended = true; });
  const auto before = bindings_.snapshot();
  struct Case {
    std::string id;
    std::string key;
    std::vector<std::string> modifiers;
    std::string error;
  };
  // Ids are matched exactly, so "Toggle" and "" are refused, and key names must match exactly, so
  // "keyb" is refused. F13 is refused while F5 is accepted later. An empty modifier list and an
  // unknown name such as Option are also refused. The combination is compared with the other
  // binding's as a set, with Control as another name for Ctrl.
  const std::vector<Case> cases = {
      {"Toggle", "Space", {"Ctrl"}, "無効なバインディングIDです: Toggle"},
      {"", "Space", {"Ctrl"}, "無効なバインディングIDです: "},
      {"ptt", "keyb", {"Ctrl"}, "無効なキーです: keyb"},
      {"ptt", "F13", {"Ctrl"}, "無効なキーです: F13"},
      {"ptt", "F5", {}, "修飾キーが必要です"},
      {"ptt", "KeyB", {"Ctrl", "Option"}, "無効な修飾キーが含まれています"},
      {"ptt", "Space", {"Ctrl", "Shift"}, "このキーの組み合わせは既に使用されています"},
      // The same modifier keys in another order or under another name are the same combination.
      {"ptt", "Space", {"Shift", "Ctrl"}, "このキーの組み合わせは既に使用されています"},
      {"ptt", "Space", {"Control", "Shift"}, "このキーの組み合わせは既に使用されています"},
      {"ptt", "Space", {"Shift", "Ctrl", "Shift"}, "このキーの組み合わせは既に使用されています"},
      {"toggle", "KeyA", {"Shift", "Control"}, "このキーの組み合わせは既に使用されています"},
  };
  for (const auto& c : cases) {
    const auto response = change(c.id, c.key, c.modifiers);
    EXPECT_EQ(response, BindingResponse::refused(c.error)) << c.id << " " << c.key;
  }
  // No row was written, so the stored value is absent rather than the default.
  EXPECT_EQ(stored("ptt_hotkey_key"), std::nullopt);
  EXPECT_EQ(stored("toggle_hotkey_key"), std::nullopt);
  EXPECT_EQ(bindings_.snapshot().toggle, before.toggle);
  EXPECT_EQ(bindings_.snapshot().ptt, before.ptt);  // still suspended
}

// Accepting a change writes both settings rows and replaces the live binding.
TEST_F(HotkeyCommands, AcceptedChangeIsStoredThenLive) {
  LogCapture logs;
  bindings_.write([](shortcut::BindingPair& pair) { pair.toggle.suspended = true; });
  const auto response = change("toggle", "Enter", {"Ctrl"});
  EXPECT_EQ(response, BindingResponse::accepted({"Enter", {"Ctrl"}}));
  // The response serialises its fields in the order success, binding, error, with error null on
  // acceptance.
  EXPECT_EQ(nlohmann::ordered_json(response).dump(),
            R"({"success":true,"binding":{"key":"Enter","modifiers":["Ctrl"]},"error":null})");
  EXPECT_EQ(stored("toggle_hotkey_key"), R"("Enter")");
  EXPECT_EQ(stored("toggle_hotkey_modifiers"), R"(["Ctrl"])");
  // Enter maps to XK_Return, and the accepted change clears the suspended flag set just before.
  EXPECT_EQ(bindings_.snapshot().toggle, (LiveBinding{{kCtrl}, KeyCode{XK_Return}, false}));
  EXPECT_EQ(logs.count(spdlog::level::info, R"(ホットキーバインディングを変更: toggle = ["Ctrl"]+Enter)"), 1u);

  // Names are stored as sent, not normalised; the same combination again is accepted.
  EXPECT_TRUE(change("ptt", "KeyA", {"Shift", "Control"}).success);
  EXPECT_EQ(stored("ptt_hotkey_modifiers"), R"(["Shift","Control"])");
  bindings_.write([](shortcut::BindingPair& pair) { pair.ptt.suspended = true; });
  // A repeat of the same combination still counts as a change: it clears the suspension set on the
  // line above.
  EXPECT_TRUE(change("ptt", "KeyA", {"Shift", "Control"}).success);
  EXPECT_FALSE(bindings_.snapshot().ptt.suspended);

  // After a restart the stored names read back.
  reopen();
  const auto shown = get_hotkey_bindings(database());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->toggle, (HotkeyBinding{"Enter", {"Ctrl"}}));
  EXPECT_EQ(shown->ptt, (HotkeyBinding{"KeyA", {"Shift", "Control"}}));
}

// Reset writes the default rows just as a change would and answers with the default binding.
TEST_F(HotkeyCommands, ResetRestoresTheDefaultUnlessTheOtherBindingHasIt) {
  ASSERT_TRUE(change("toggle", "KeyQ", {"Alt"}).success);
  EXPECT_EQ(reset("toggle"), BindingResponse::accepted({"Space", {"Ctrl", "Shift"}}));
  EXPECT_EQ(stored("toggle_hotkey_key"), R"("Space")");
  EXPECT_EQ(stored("toggle_hotkey_modifiers"), R"(["Ctrl","Shift"])");

  ASSERT_TRUE(change("ptt", "F5", {"Ctrl"}).success);
  // Toggle can take Ctrl+Shift+A only because ptt moved to F5 first; that in turn blocks ptt's
  // reset to its default.
  ASSERT_TRUE(change("toggle", "KeyA", {"Ctrl", "Shift"}).success);
  EXPECT_EQ(reset("ptt"), BindingResponse::refused("このキーの組み合わせは既に使用されています"));
  // Reset checks ids as exactly as change does.
  EXPECT_EQ(reset("PTT"), BindingResponse::refused("無効なバインディングIDです: PTT"));
}

// The trigger aborts only the modifiers insert. A key row left absent afterwards shows that both
// rows are written in one transaction.
TEST_F(HotkeyCommands, FailedSaveChangesNothing) {
  // The second of the two rows cannot be written: the first must not stay behind either.
  sql("CREATE TRIGGER refuse_modifiers BEFORE INSERT ON settings WHEN NEW.key = 'toggle_hotkey_modifiers' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  const auto before = bindings_.snapshot();
  const auto response = change_hotkey_binding(database(), bindings_, {"toggle", "KeyQ", {"Alt"}});
  ASSERT_FALSE(response);
  // The database's own message is passed through unchanged as the error.
  EXPECT_EQ(response.error(), "disk says no");
  EXPECT_EQ(stored("toggle_hotkey_key"), std::nullopt);
  EXPECT_EQ(bindings_.snapshot().toggle, before.toggle);

  // Without the table every write fails, and the live ptt binding must stay as before.
  sql("DROP TABLE settings");
  EXPECT_EQ(change_hotkey_binding(database(), bindings_, {"ptt", "KeyQ", {"Alt"}}).error(), "no such table: settings");
  EXPECT_EQ(bindings_.snapshot().ptt, before.ptt);
}

// The running backend grabs a new combination before it is stored; one it cannot grab is refused
// with the reason in the user's terms, and the old binding stays as it was, suspended or not.
TEST_F(HotkeyCommands, ACombinationTheBackendCannotGrabIsRefusedAndTheOldBindingStays) {
  // Each refusal kind maps to its own user-facing message, and only Other appends the backend's
  // reason. The warning log always carries the raw reason.
  LogCapture logs;
  using shortcut::GrabRefusal;
  using shortcut::GrabRefusalKind;
  struct Case {
    GrabRefusal refusal;
    std::string error;
  };
  const std::vector<Case> cases{
      {{GrabRefusalKind::HeldElsewhere, "the key combination is held by another X client"},
       "このキーの組み合わせは他のアプリケーションが使用しています"},
      {{GrabRefusalKind::NoSuchKey, "the keyboard has no such key"}, "このキーはキーボードにありません"},
      {{GrabRefusalKind::Other, "X error 2"}, "このキーの組み合わせを登録できません: X error 2"},
  };
  bindings_.write([](shortcut::BindingPair& pair) { pair.toggle.suspended = true; });
  const auto before = bindings_.snapshot();
  for (const auto& c : cases) {
    std::vector<std::pair<BindingId, LiveBinding>> claims;
    // The callback captures c by reference and is replaced in each round, so every round answers
    // with its own refusal.
    bindings_.set_claim([&](BindingId id, const LiveBinding& binding) -> std::expected<void, GrabRefusal> {
      claims.emplace_back(id, binding);
      return std::unexpected(c.refusal);
    });
    EXPECT_EQ(change("toggle", "KeyQ", {"Ctrl", "Alt"}), BindingResponse::refused(c.error));
    EXPECT_EQ(claims, (std::vector<std::pair<BindingId, LiveBinding>>{
                          {BindingId::Toggle, LiveBinding{{kCtrl, KeyCode{XK_Alt_L}}, KeyCode{XK_q}, false}}}));
    EXPECT_EQ(logs.count(spdlog::level::warn,
                         R"(ホットキーバインディングの変更を拒否: toggle = ["Ctrl", "Alt"]+KeyQ: )" + c.refusal.reason),
              1u);
  }
  // After the three refusals nothing is stored, and toggle keeps its old binding and its suspended
  // flag.
  EXPECT_EQ(stored("toggle_hotkey_key"), std::nullopt);
  EXPECT_EQ(bindings_.snapshot().toggle, before.toggle);

  // Checks that come first still answer first: a taken combination is never offered to the backend.
  bool claimed = false;
  bindings_.set_claim([&](BindingId, const LiveBinding&) -> std::expected<void, GrabRefusal> {
    claimed = true;
    return {};
  });
  // Ctrl+Shift+A belongs to ptt, so the duplicate check refuses it before the claim callback is
  // reached.
  EXPECT_FALSE(change("toggle", "KeyA", {"Ctrl", "Shift"}).success);
  EXPECT_FALSE(claimed);
  EXPECT_TRUE(change("toggle", "KeyQ", {"Ctrl", "Alt"}).success);
  EXPECT_TRUE(claimed);
  EXPECT_EQ(bindings_.snapshot().toggle, (LiveBinding{{kCtrl, KeyCode{XK_Alt_L}}, KeyCode{XK_q}, false}));
}

// A grab that was made for a change the database then refused is let go again.
TEST_F(HotkeyCommands, AFailedSaveAfterTheGrabTellsTheBackendToLetItGo) {
  // The claim always succeeds, so the change only fails later, when it is saved.
  bindings_.set_claim([](BindingId, const LiveBinding&) -> std::expected<void, shortcut::GrabRefusal> { return {}; });
  int changes = 0;
  // The listener counts change notifications sent to the backend.
  bindings_.set_change_listener([&] { ++changes; });
  sql("DROP TABLE settings");
  const auto before = bindings_.snapshot();
  EXPECT_FALSE(change_hotkey_binding(database(), bindings_, {"ptt", "KeyQ", {"Alt"}}));
  // A single notification follows the failed save, and the live ptt binding is back to its old
  // value.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(bindings_.snapshot().ptt, before.ptt);
}

// Both threads ask for the same key and modifiers, listed in different orders, and exactly one may
// win.
TEST_F(HotkeyCommands, ConcurrentChangesCannotBothTakeOneCombination) {
  for (int round = 0; round < 20; ++round) {
    // Alternating keys keeps each round from meeting the combination the previous round had
    // claimed.
    const std::string key = round % 2 == 0 ? "KeyQ" : "KeyW";
    BindingResponse toggle;
    BindingResponse ptt;
    // Dereferencing assumes neither call hits a database error; a refusal is still a value.
    std::thread a([&] { toggle = *change_hotkey_binding(database(), bindings_, {"toggle", key, {"Ctrl", "Alt"}}); });
    std::thread b([&] { ptt = *change_hotkey_binding(database(), bindings_, {"ptt", key, {"Alt", "Ctrl"}}); });
    a.join();
    b.join();
    // success is a bool, so the sum counts the winners.
    EXPECT_EQ(toggle.success + ptt.success, 1) << "round " << round;
    const auto live = bindings_.snapshot();
    // Both requests share the modifiers, so different keys are enough to show that the
    // combinations differ.
    EXPECT_FALSE(live.toggle.key == live.ptt.key) << "round " << round;
    // Free both for the next round.
    ASSERT_TRUE(reset("toggle").success);
    ASSERT_TRUE(reset("ptt").success);
  }
}

TEST_F(HotkeyCommands, SuspendIsAFlagAndUnknownIdsFail) {
  LogCapture logs;
  // Suspending twice succeeds and logs twice; the flag is simply set again.
  ASSERT_TRUE(suspend_hotkey_binding(bindings_, {"toggle"}));
  ASSERT_TRUE(suspend_hotkey_binding(bindings_, {"toggle"}));
  EXPECT_TRUE(bindings_.snapshot().toggle.suspended);
  EXPECT_FALSE(bindings_.snapshot().ptt.suspended);
  ASSERT_TRUE(resume_hotkey_binding(bindings_, {"toggle"}));
  EXPECT_FALSE(bindings_.snapshot().toggle.suspended);
  EXPECT_EQ(logs.count(spdlog::level::info, "ホットキーバインディングを一時無効化: toggle"), 2u);
  EXPECT_EQ(logs.count(spdlog::level::info, "ホットキーバインディングを再登録: toggle"), 1u);

  // Suspend and resume check ids exactly and answer unknown ones with an error, not a refusal.
  EXPECT_EQ(suspend_hotkey_binding(bindings_, {"Ptt"}).error(), "無効なバインディングIDです: Ptt");
  EXPECT_EQ(resume_hotkey_binding(bindings_, {"x"}).error(), "無効なバインディングIDです: x");
}

TEST_F(HotkeyCommands, StatusAndAccessibility) {
  // get_shortcut_status reports the cell's list of unavailable bindings back unchanged.
  shortcut::ShortcutStatusCell cell({shortcut::HotkeyImplementation::Keyhook, true, std::nullopt, {BindingId::Ptt}});
  EXPECT_EQ(get_shortcut_status(cell)->unavailable_bindings, std::vector{BindingId::Ptt});
  EXPECT_TRUE(open_accessibility_settings());
  // A refusal serialises binding as null.
  EXPECT_EQ(nlohmann::ordered_json(BindingResponse::refused("修飾キーが必要です")).dump(),
            R"({"success":false,"binding":null,"error":"修飾キーが必要です"})");
}

}  // namespace
}  // namespace tamberly::commands
