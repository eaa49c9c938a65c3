// The output service's decisions (what goes to the clipboard, which keys in which order, what is
// logged and returned) against a recording clipboard and keyboard.
#include "services/output_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "log_capture.h"

namespace tamberly::services {
namespace {

using platform::Key;
using testing::LogCapture;

// What happened to the clipboard and the keyboard, in order.
class Journal {
 public:
  // Every access holds the mutex, so entries added from different threads do not race with each
  // other or with a read.
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy, so the caller can iterate while more entries are added.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Gives the names used in journal entries, such as "click V". "?" covers a value outside the
// listed enumerators.
std::string key_name(Key key) {
  switch (key) {
    case Key::Control: return "Control";
    case Key::Shift: return "Shift";
    case Key::Enter: return "Enter";
    case Key::Insert: return "Insert";
    case Key::V: return "V";
  }
  return "?";
}

class FakeClipboard final : public platform::IClipboard {
 public:
  explicit FakeClipboard(Journal& journal) : journal_(journal) {}

  // The write is journaled before the error check. A failing write therefore still shows up in the
  // journal but adds nothing to written or written_primary.
  std::expected<void, std::string> write_text(std::string_view text, platform::Selection selection) override {
    journal_.add("clipboard write" + suffix(selection));
    if (write_error) return std::unexpected(*write_error);
    (selection == platform::Selection::Primary ? written_primary : written).emplace_back(text);
    return {};
  }
  // Returns whatever held or held_primary contains. A test that never sets them gets a default
  // snapshot, which the service treats as nothing to restore (see
  // AnEmptyClipboardBeforeThePasteLeavesTheDictatedText).
  platform::ClipboardSnapshot snapshot(platform::Selection selection) override {
    journal_.add("clipboard snapshot" + suffix(selection));
    return selection == platform::Selection::Primary ? held_primary : held;
  }
  std::expected<void, std::string> restore(platform::ClipboardSnapshot snapshot,
                                           platform::Selection selection) override {
    journal_.add("clipboard restore" + suffix(selection));
    if (restore_error) return std::unexpected(*restore_error);
    (selection == platform::Selection::Primary ? restored_primary : restored).push_back(std::move(snapshot));
    return {};
  }
  // A copy that answers what the selection holds when it is taken, as a watched copy does.
  std::unique_ptr<platform::IClipboardCopy> keep_copy(platform::Selection selection) override {
    journal_.add("clipboard keep copy" + suffix(selection));
    return std::make_unique<Copy>(*this, selection);
  }
  void expect_paste() override { journal_.add("expect paste"); }
  // The timeout is ignored. The fetched flag decides the answer at once, so a test can simulate an
  // application that never fetched the paste.
  bool wait_for_paste(std::chrono::milliseconds) override {
    journal_.add("wait for paste");
    return fetched;
  }

  platform::ClipboardSnapshot held;
  platform::ClipboardSnapshot held_primary;
  std::optional<std::string> write_error;
  std::optional<std::string> restore_error;
  // Set this to false to make wait_for_paste report that no application fetched the text.
  bool fetched = true;
  std::vector<std::string> written;
  std::vector<std::string> written_primary;
  std::vector<platform::ClipboardSnapshot> restored;
  std::vector<platform::ClipboardSnapshot> restored_primary;

  platform::ClipboardSnapshot held_now(platform::Selection selection) const {
    return selection == platform::Selection::Primary ? held_primary : held;
  }

 private:
  class Copy final : public platform::IClipboardCopy {
   public:
    Copy(FakeClipboard& clipboard, platform::Selection selection) : clipboard_(clipboard), selection_(selection) {}
    // Logs "dropped" only for a copy destroyed without take().
    // APasteReadsWhatItsPreparationDidNotKeep relies on this to show an unneeded copy was let go
    // unused.
    ~Copy() override {
      if (!taken_) clipboard_.journal_.add("clipboard copy dropped" + suffix(selection_));
    }
    platform::ClipboardSnapshot take() override {
      taken_ = true;
      clipboard_.journal_.add("clipboard copy taken" + suffix(selection_));
      return clipboard_.held_now(selection_);
    }

   private:
    FakeClipboard& clipboard_;
    platform::Selection selection_;
    bool taken_ = false;
  };

  static std::string suffix(platform::Selection selection) {
    return selection == platform::Selection::Primary ? " primary" : "";
  }
  Journal& journal_;
};

class FakeKeyboard final : public platform::IKeyboard {
 public:
  explicit FakeKeyboard(Journal& journal) : journal_(journal) {}

  // The event (e.g. "click V", "type") that fails, with this error text.
  std::string failing_event;
  std::string failure = "refused";

  // Each simulator reports back to this keyboard, so failing_event and failure can be changed
  // between outputs.
  std::unique_ptr<platform::IKeySimulator> create_simulator() override { return std::make_unique<Simulator>(*this); }

 private:
  class Simulator final : public platform::IKeySimulator {
   public:
    explicit Simulator(FakeKeyboard& keyboard) : keyboard_(keyboard) {}
    // Releases in press order any key still held when the simulator dies. For example, a failed
    // "click V" after "press Control" gives "auto-release Control".
    ~Simulator() override {
      for (const Key key : held_) keyboard_.journal_.add("auto-release " + key_name(key));
    }
    // Only a successful press is remembered as held, and a failing event is never journaled.
    std::expected<void, std::string> press(Key key) override {
      auto done = record("press " + key_name(key));
      if (done) held_.push_back(key);
      return done;
    }
    std::expected<void, std::string> release(Key key) override {
      auto done = record("release " + key_name(key));
      if (done) std::erase(held_, key);
      return done;
    }
    std::expected<void, std::string> click(Key key) override { return record("click " + key_name(key)); }
    // Typing is matched against the fixed name "type" rather than the journaled text, because that
    // text includes the typed string.
    std::expected<void, std::string> type_text(std::string_view text) override {
      if (keyboard_.failing_event == "type") return std::unexpected(keyboard_.failure);
      keyboard_.journal_.add("type " + std::string(text));
      return {};
    }

   private:
    // The event text must match failing_event exactly. For example, "click V" fails, while "click
    // Enter" goes through unless it is the one named.
    std::expected<void, std::string> record(const std::string& event) {
      if (event == keyboard_.failing_event) return std::unexpected(keyboard_.failure);
      keyboard_.journal_.add(event);
      return {};
    }
    FakeKeyboard& keyboard_;
    std::vector<Key> held_;
  };

  Journal& journal_;
};

class OutputServiceTest : public ::testing::Test {
 protected:
  // Zero timings mean none of the service's waits add delay to these tests.
  OutputService service() {
    using std::chrono::milliseconds;
    return OutputService(clipboard, keyboard, OutputTiming{milliseconds(0), milliseconds(0), milliseconds(0)});
  }
  // Keeps only keyboard entries. Every clipboard entry begins with "clipboard", and the two paste
  // handshake entries end with "paste".
  std::vector<std::string> keys() const {
    std::vector<std::string> result;
    for (const auto& entry : journal.entries()) {
      if (!entry.starts_with("clipboard") && !entry.ends_with("paste")) result.push_back(entry);
    }
    return result;
  }

  Journal journal;
  FakeClipboard clipboard{journal};
  FakeKeyboard keyboard{journal};
  LogCapture logs;
};

// Builds a one-item snapshot holding the text under UTF8_STRING, shaped so that snapshots compare
// equal to what the fake clipboard returns and restores.
platform::ClipboardSnapshot text_snapshot(const std::string& text) {
  return platform::ClipboardSnapshot{{platform::ClipboardItem{"UTF8_STRING", "UTF8_STRING", 8, text}}};
}

// The empty text is dropped before the send key, so nothing is journaled at all.
TEST_F(OutputServiceTest, EmptyTextOnlyWarnsEvenWithASendKey) {
  const auto result = service().output_text("", OutputOptions{"ctrl_v", "dont_modify", "enter"});
  EXPECT_TRUE(result.has_value());
  EXPECT_TRUE(journal.entries().empty());
  EXPECT_EQ(logs.count(spdlog::level::warn, "出力するテキストが空です"), 1u);
}

// 100,001 characters of "あ" are cut to 100,000. The count is in characters, not bytes: each "あ" is
// three UTF-8 bytes.
TEST_F(OutputServiceTest, TextsBeyondTheLimitAreCutToTheLimit) {
  std::string long_text;
  for (int i = 0; i < 100'001; ++i) long_text += "あ";
  ASSERT_TRUE(service().output_text(long_text, OutputOptions{"none", "copy_to_clipboard", {}}));
  ASSERT_EQ(clipboard.written.size(), 1u);
  EXPECT_EQ(core::char_count(clipboard.written[0]), 100'000u);
  EXPECT_EQ(logs.count(spdlog::level::warn, "出力テキストが上限を超えています (100001 文字 > 100000)。切り詰めます"),
            1u);
  EXPECT_EQ(logs.count("テキストをクリップボードにコピーしました (100000 文字)"), 1u);

  clipboard.written.clear();
  // Removing three bytes removes one "あ" and leaves exactly 100,000. The warning count still being
  // 1 proves this text was not treated as too long.
  long_text.resize(long_text.size() - 3);  // exactly 100,000
  ASSERT_TRUE(service().output_text(long_text, OutputOptions{"none", "copy_to_clipboard", {}}));
  EXPECT_EQ(clipboard.written.at(0), long_text);
  EXPECT_EQ(logs.count("上限を超えています"), 1u);
}

struct ChordCase {
  std::string method;
  std::vector<std::string> keys;
  friend void PrintTo(const ChordCase& c, std::ostream* os) { *os << '"' << c.method << '"'; }
};

class PasteChordTest : public OutputServiceTest, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(PasteChordTest, SendsTheChordOfThePasteMethod) {
  const auto& param = GetParam();
  ASSERT_TRUE(service().output_text("テスト", OutputOptions{param.method, "copy_to_clipboard", {}}));
  EXPECT_EQ(keys(), param.keys);
  EXPECT_EQ(clipboard.written, std::vector<std::string>{"テスト"});
  // "テスト" is logged as 3 characters, although it is nine bytes.
  EXPECT_EQ(logs.count(spdlog::level::info, "テキストをペーストしました (3 文字, method=" + param.method + ")"), 1u);
}

// Method names are case sensitive. "Ctrl_V" and the empty string are unknown, so both get the
// Ctrl+V chord.
INSTANTIATE_TEST_SUITE_P(
    Methods, PasteChordTest,
    ::testing::Values(ChordCase{"ctrl_v", {"press Control", "click V", "release Control"}},
                      ChordCase{"ctrl_shift_v",
                                {"press Control", "press Shift", "click V", "release Shift", "release Control"}},
                      ChordCase{"shift_insert", {"press Shift", "click Insert", "release Shift"}},
                      ChordCase{"Ctrl_V", {"press Control", "click V", "release Control"}},  // unknown: as ctrl_v
                      ChordCase{"", {"press Control", "click V", "release Control"}}),
    [](const auto& info) { return info.param.method.empty() ? std::string("empty") : info.param.method; });

// Both the snapshot and the write come before expect_paste and the chord. The restore comes only
// after wait_for_paste reports a fetch.
TEST_F(OutputServiceTest, PasteRestoresTheEarlierClipboardOnceTheApplicationFetchedIt) {
  clipboard.held = text_snapshot("earlier");
  ASSERT_TRUE(service().output_text("dictated", OutputOptions{"ctrl_v", "dont_modify", {}}));
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"clipboard snapshot", "clipboard write", "expect paste", "press Control",
                                      "click V", "release Control", "wait for paste", "clipboard restore"}));
  ASSERT_EQ(clipboard.restored.size(), 1u);
  EXPECT_EQ(clipboard.restored[0], text_snapshot("earlier"));
}

TEST_F(OutputServiceTest, AnEmptyClipboardBeforeThePasteLeavesTheDictatedText) {
  ASSERT_TRUE(service().output_text("dictated", OutputOptions{"ctrl_v", "dont_modify", {}}));
  EXPECT_TRUE(clipboard.restored.empty());
  EXPECT_EQ(clipboard.written, std::vector<std::string>{"dictated"});
}

// The restore error is logged wrapped in the clipboard error text, and output_text still succeeds.
TEST_F(OutputServiceTest, AFailedRestoreIsOnlyAWarning) {
  clipboard.held = text_snapshot("earlier");
  clipboard.restore_error = "owner vanished";
  EXPECT_TRUE(service().output_text("dictated", OutputOptions{"ctrl_v", "dont_modify", {}}));
  EXPECT_EQ(
      logs.count(spdlog::level::warn,
                 "クリップボードの復元に失敗: クリップボードエラー: クリップボードへの書き込みに失敗: owner vanished"),
      1u);
}

// Each of the three options writes the clipboard first, including direct typing with
// copy_to_clipboard. The write error is returned before any key is sent, the send key included.
TEST_F(OutputServiceTest, AFailedClipboardWriteIsReturnedBeforeAnyKey) {
  clipboard.write_error = "busy";
  for (const auto& options :
       {OutputOptions{"ctrl_v", "dont_modify", "enter"}, OutputOptions{"direct", "copy_to_clipboard", "enter"},
        OutputOptions{"none", "copy_to_clipboard", "enter"}}) {
    const auto result = service().output_text("text", options);
    ASSERT_FALSE(result.has_value()) << options.paste_method;
    EXPECT_EQ(result.error().message(), "クリップボードエラー: クリップボードへの書き込みに失敗: busy");
    EXPECT_TRUE(keys().empty()) << options.paste_method;
  }
  EXPECT_TRUE(clipboard.restored.empty());
}

// The failed click leaves Control pressed until the simulator's destructor releases it. The
// earlier clipboard is still restored, and Enter is held back with a warning.
TEST_F(OutputServiceTest, AFailedChordReleasesItsKeysStillRestoresAndSendsNoSendKey) {
  clipboard.held = text_snapshot("earlier");
  keyboard.failing_event = "click V";
  const auto result = service().output_text("text", OutputOptions{"ctrl_v", "dont_modify", "enter"});
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(keys(), (std::vector<std::string>{"press Control", "auto-release Control"}));
  EXPECT_EQ(clipboard.restored.size(), 1u);
  EXPECT_EQ(logs.count(
                spdlog::level::err,
                "ペーストキーストロークの送出に失敗: キーストロークシミュレーションエラー: Vキーの送出に失敗: refused"),
            1u);
  EXPECT_EQ(logs.count("テキストをペーストしました"), 0u);
  EXPECT_EQ(logs.count(spdlog::level::warn, "テキストを出力できなかったため自動送信キーを送出しません"), 1u);
}

// Restoring the earlier content would lose the dictated words: they stay for the user to paste.
TEST_F(OutputServiceTest, APasteNobodyFetchedIsAFailureThatLeavesTheTextOnTheClipboard) {
  clipboard.held = text_snapshot("earlier");
  clipboard.fetched = false;
  for (const char* handling : {"dont_modify", "copy_to_clipboard"}) {
    SCOPED_TRACE(handling);
    journal.clear();
    const auto outcome = service().output_text("text", OutputOptions{"ctrl_v", handling, "enter"});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, OutputOutcome::LeftOnClipboard);
    EXPECT_EQ(keys(), (std::vector<std::string>{"press Control", "click V", "release Control"}));
  }
  EXPECT_TRUE(clipboard.restored.empty());
  EXPECT_EQ(clipboard.written.back(), "text");
  EXPECT_EQ(
      logs.count(spdlog::level::err, "ペーストに失敗: ペースト先のアプリケーションがテキストを取得しませんでした"), 2u);
  EXPECT_EQ(logs.count("テキストをペーストしました"), 0u);
  EXPECT_EQ(logs.count(spdlog::level::warn, "テキストを出力できなかったため自動送信キーを送出しません"), 2u);
}

// X programs paste Shift+Insert from PRIMARY: the text goes to both selections and both come back.
TEST_F(OutputServiceTest, ShiftInsertWritesAndRestoresThePrimarySelectionToo) {
  clipboard.held = text_snapshot("copied");
  clipboard.held_primary = text_snapshot("selected");
  const auto outcome = service().output_text("dictated", OutputOptions{"shift_insert", "dont_modify", {}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, OutputOutcome::Done);
  EXPECT_EQ(
      journal.entries(),
      (std::vector<std::string>{"clipboard snapshot", "clipboard snapshot primary", "clipboard write",
                                "clipboard write primary", "expect paste", "press Shift", "click Insert",
                                "release Shift", "wait for paste", "clipboard restore", "clipboard restore primary"}));
  EXPECT_EQ(clipboard.written_primary, std::vector<std::string>{"dictated"});
  EXPECT_EQ(clipboard.restored, std::vector<platform::ClipboardSnapshot>{text_snapshot("copied")});
  EXPECT_EQ(clipboard.restored_primary, std::vector<platform::ClipboardSnapshot>{text_snapshot("selected")});

  // Other chords leave PRIMARY alone.
  journal.clear();
  // Ctrl+V on the same service never touches PRIMARY, so no entry ends in "primary".
  ASSERT_TRUE(service().output_text("dictated", OutputOptions{"ctrl_v", "dont_modify", {}}));
  for (const auto& entry : journal.entries()) EXPECT_FALSE(entry.ends_with("primary")) << entry;
}

// The copies read while the user spoke stand in for reading the selections between the answer and
// the chord; they are taken before the paste changes the selections.
TEST_F(OutputServiceTest, APreparedPasteTakesItsCopiesInsteadOfReadingTheClipboard) {
  clipboard.held = text_snapshot("copied");
  clipboard.held_primary = text_snapshot("selected");
  const OutputOptions options{"shift_insert", "dont_modify", {}};
  auto prepared = service().prepare_paste(options);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"clipboard keep copy", "clipboard keep copy primary"}));

  journal.clear();
  ASSERT_TRUE(service().output_text("dictated", options, prepared.get()));
  EXPECT_EQ(
      journal.entries(),
      (std::vector<std::string>{"clipboard copy taken", "clipboard copy taken primary", "clipboard write",
                                "clipboard write primary", "expect paste", "press Shift", "click Insert",
                                "release Shift", "wait for paste", "clipboard restore", "clipboard restore primary"}));
  EXPECT_EQ(clipboard.restored, std::vector<platform::ClipboardSnapshot>{text_snapshot("copied")});
  EXPECT_EQ(clipboard.restored_primary, std::vector<platform::ClipboardSnapshot>{text_snapshot("selected")});
}

struct PrepareCase {
  OutputOptions options;
  std::vector<std::string> kept;  // the copies it starts keeping
  friend void PrintTo(const PrepareCase& c, std::ostream* os) {
    *os << c.options.paste_method << " + " << c.options.clipboard_handling;
  }
};

class PreparePasteTest : public OutputServiceTest, public ::testing::WithParamInterface<PrepareCase> {};

// Only an output that puts the clipboard back has anything to read ahead.
TEST_P(PreparePasteTest, KeepsCopiesOfTheSelectionsThePasteWillPutBack) {
  const auto prepared = service().prepare_paste(GetParam().options);
  // A null result means no selection needs reading ahead. It matches an empty kept list.
  EXPECT_EQ(prepared != nullptr, !GetParam().kept.empty());
  EXPECT_EQ(journal.entries(), GetParam().kept);
}

// Only "dont_modify" with a pasting chord restores the clipboard, so only those cases keep a copy.
// "bogus" counts as Ctrl+V. Shift+Insert keeps PRIMARY as well. copy_to_clipboard, direct and none
// keep nothing.
INSTANTIATE_TEST_SUITE_P(Options, PreparePasteTest,
                         ::testing::Values(PrepareCase{{"ctrl_v", "dont_modify", {}}, {"clipboard keep copy"}},
                                           PrepareCase{{"ctrl_shift_v", "dont_modify", {}}, {"clipboard keep copy"}},
                                           PrepareCase{{"bogus", "dont_modify", {}}, {"clipboard keep copy"}},
                                           PrepareCase{{"shift_insert", "dont_modify", {}},
                                                       {"clipboard keep copy", "clipboard keep copy primary"}},
                                           PrepareCase{{"ctrl_v", "copy_to_clipboard", {}}, {}},
                                           PrepareCase{{"direct", "dont_modify", {}}, {}},
                                           PrepareCase{{"none", "dont_modify", {}}, {}}),
                         [](const auto& info) {
                           return info.param.options.paste_method + "_" + info.param.options.clipboard_handling;
                         });

// The settings may change while the user speaks: what was not read ahead is read at the paste, and a
// copy the paste does not need is let go unused.
TEST_F(OutputServiceTest, APasteReadsWhatItsPreparationDidNotKeep) {
  clipboard.held = text_snapshot("copied");
  clipboard.held_primary = text_snapshot("selected");
  auto for_ctrl_v = service().prepare_paste(OutputOptions{"ctrl_v", "dont_modify", {}});
  journal.clear();
  ASSERT_TRUE(service().output_text("dictated", OutputOptions{"shift_insert", "dont_modify", {}}, for_ctrl_v.get()));
  const auto entries = journal.entries();
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 2),
            (std::vector<std::string>{"clipboard copy taken", "clipboard snapshot primary"}));
  EXPECT_EQ(clipboard.restored_primary, std::vector<platform::ClipboardSnapshot>{text_snapshot("selected")});

  auto for_shift_insert = service().prepare_paste(OutputOptions{"shift_insert", "dont_modify", {}});
  journal.clear();
  ASSERT_TRUE(service().output_text("dictated", OutputOptions{"ctrl_v", "dont_modify", {}}, for_shift_insert.get()));
  for_shift_insert.reset();
  EXPECT_EQ(journal.entries().front(), "clipboard copy taken");
  EXPECT_EQ(journal.entries().back(), "clipboard copy dropped primary");
}

// Direct typing writes the clipboard only with copy_to_clipboard, and never snapshots or restores
// it. The log counts "こんにちは" as 5 characters.
TEST_F(OutputServiceTest, DirectTypingTypesTheTextAndCopiesItWhenAsked) {
  ASSERT_TRUE(service().output_text("こんにちは", OutputOptions{"direct", "copy_to_clipboard", "enter"}));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"clipboard write", "type こんにちは", "click Enter"}));
  EXPECT_EQ(logs.count(spdlog::level::info, "テキストを直接入力しました (5 文字)"), 1u);

  journal.clear();
  ASSERT_TRUE(service().output_text("abc", OutputOptions{"direct", "dont_modify", {}}));
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"type abc"});  // the clipboard is left alone
}

// The fake does not journal a failed typing call, so an empty keys() shows that no Enter followed.
TEST_F(OutputServiceTest, FailedTypingIsLoggedAndSendsNoSendKey) {
  keyboard.failing_event = "type";
  keyboard.failure = "no spare key code";
  EXPECT_TRUE(service().output_text("abc", OutputOptions{"direct", "dont_modify", "enter"}));
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(logs.count(spdlog::level::err,
                       "直接入力に失敗: キーストロークシミュレーションエラー: テキスト入力に失敗: no spare key code"),
            1u);
}

// "none" leaves the clipboard alone, but the send key still goes out.
TEST_F(OutputServiceTest, NoneOutputsNothingButStillSendsTheSendKey) {
  ASSERT_TRUE(service().output_text("text", OutputOptions{"none", "dont_modify", "enter"}));
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"click Enter"});
  EXPECT_EQ(logs.count(spdlog::level::info, "自動送信キーを送出しました: enter"), 1u);
}

struct SendKeyCase {
  std::string key;
  std::vector<std::string> keys;
  friend void PrintTo(const SendKeyCase& c, std::ostream* os) { *os << '"' << c.key << '"'; }
};

class SendKeyTest : public OutputServiceTest, public ::testing::WithParamInterface<SendKeyCase> {};

TEST_P(SendKeyTest, SendsTheConfiguredKey) {
  ASSERT_TRUE(service().output_text("text", OutputOptions{"none", "dont_modify", GetParam().key}));
  EXPECT_EQ(keys(), GetParam().keys);
}

// "cmd_enter" is sent as Control+Enter, the same as "ctrl_enter". An empty key sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, SendKeyTest,
    ::testing::Values(SendKeyCase{"enter", {"click Enter"}},
                      SendKeyCase{"ctrl_enter", {"press Control", "click Enter", "release Control"}},
                      SendKeyCase{"cmd_enter", {"press Control", "click Enter", "release Control"}},
                      SendKeyCase{"", {}}),
    [](const auto& info) { return info.param.key.empty() ? std::string("off") : info.param.key; });

TEST_F(OutputServiceTest, AnUnknownSendKeyIsNamedInAWarning) {
  ASSERT_TRUE(service().output_text("text", OutputOptions{"none", "dont_modify", "tab"}));
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(logs.count(spdlog::level::warn, "不明な自動送信キー: tab"), 1u);
}

// The Control press succeeds and the Enter click fails, so Control is auto-released. The error is
// logged, but the output still counts as a success.
TEST_F(OutputServiceTest, AFailedSendKeyIsLoggedAndTheOutputStillSucceeds) {
  keyboard.failing_event = "click Enter";
  keyboard.failure = "gone";
  EXPECT_TRUE(service().output_text("text", OutputOptions{"none", "dont_modify", "ctrl_enter"}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"press Control", "auto-release Control"}));
  EXPECT_EQ(logs.count(spdlog::level::err,
                       "自動送信キーの送出に失敗: キーストロークシミュレーションエラー: Enterキーの送出に失敗: gone"),
            1u);
  EXPECT_EQ(logs.count("自動送信キーを送出しました"), 0u);
}

}  // namespace
}  // namespace tamberly::services
