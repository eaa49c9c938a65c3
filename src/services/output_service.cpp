/*
 * Carries out the text delivery chosen by OutputOptions. output_text trims the text, then takes
 * the clipboard-only, typed or chord-paste path, and sends the auto-submit key only when that path
 * reports Delivered. The chord paste saves each affected selection, writes the text, sends the
 * chord, waits for the application's fetch and then puts the saved content back. The saved content
 * comes from a PreparedPaste read ahead by prepare_paste, or is read on the spot. Key chords are
 * fixed tables of press, click and release steps run in order.
 */
#include "services/output_service.h"

#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/utf8.h"

namespace tamberly::services {
namespace {

using platform::Key;

auto log() {
  return core::logger("tamberly::services::output_service");
}

enum class KeyAction { Press, Release, Click };

struct KeyStep {
  KeyAction action = KeyAction::Click;
  Key key = Key::Enter;
  std::string_view failure;  // prefix of the error text when this step fails
};

// Modifier chords press their modifiers, click the key and release the modifiers in reverse order;
// the failure prefix names the step that stopped the chord.
constexpr KeyStep kCtrlV[] = {{KeyAction::Press, Key::Control, "修飾キーの押下に失敗: "},
                              {KeyAction::Click, Key::V, "Vキーの送出に失敗: "},
                              {KeyAction::Release, Key::Control, "修飾キーの解放に失敗: "}};
constexpr KeyStep kCtrlShiftV[] = {{KeyAction::Press, Key::Control, "修飾キーの押下に失敗: "},
                                   {KeyAction::Press, Key::Shift, "Shiftキーの押下に失敗: "},
                                   {KeyAction::Click, Key::V, "Vキーの送出に失敗: "},
                                   {KeyAction::Release, Key::Shift, "Shiftキーの解放に失敗: "},
                                   {KeyAction::Release, Key::Control, "修飾キーの解放に失敗: "}};
constexpr KeyStep kShiftInsert[] = {{KeyAction::Press, Key::Shift, "Shiftキーの押下に失敗: "},
                                    {KeyAction::Click, Key::Insert, "Insertキーの送出に失敗: "},
                                    {KeyAction::Release, Key::Shift, "Shiftキーの解放に失敗: "}};
constexpr KeyStep kEnter[] = {{KeyAction::Click, Key::Enter, "Enterキーの送出に失敗: "}};
constexpr KeyStep kCtrlEnter[] = {{KeyAction::Press, Key::Control, "修飾キーの押下に失敗: "},
                                  {KeyAction::Click, Key::Enter, "Enterキーの送出に失敗: "},
                                  {KeyAction::Release, Key::Control, "修飾キーの解放に失敗: "}};

// Unrecognised methods fall back to Ctrl+V rather than failing; "none" and "direct" never reach
// here because output_text handles them before calling paste_with_chord.
std::span<const KeyStep> paste_chord(const std::string& method) {
  if (method == "ctrl_shift_v") return kCtrlShiftV;
  if (method == "shift_insert") return kShiftInsert;
  return kCtrlV;  // "ctrl_v" and any value not known here
}

// Runs the steps on a fresh simulator, stopping at the first that fails. The simulator is discarded
// on return, which releases any key a failure left pressed.
core::AppResult<void> run_steps(platform::IKeyboard& keyboard, std::span<const KeyStep> steps) {
  const auto simulator = keyboard.create_simulator();
  for (const KeyStep& step : steps) {
    std::expected<void, std::string> sent;
    switch (step.action) {
      case KeyAction::Press: sent = simulator->press(step.key); break;
      case KeyAction::Release: sent = simulator->release(step.key); break;
      case KeyAction::Click: sent = simulator->click(step.key); break;
    }
    if (!sent)
      return std::unexpected(core::AppError::KeystrokeSimulation(fmt::format("{}{}", step.failure, sent.error())));
  }
  return {};
}

void wait(std::chrono::milliseconds delay) {
  // Zero or negative delays skip the sleep call altogether.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

bool pastes_with_chord(const OutputOptions& options) {
  return options.paste_method != "none" && options.paste_method != "direct";
}

// The selections a chord paste writes (and puts back). X programs paste Shift+Insert from PRIMARY
// (GTK ones from CLIPBOARD): that chord needs both.
std::vector<platform::Selection> paste_selections(const OutputOptions& options) {
  // CLIPBOARD always comes first: paste_with_chord relies on this order when it decides whether a
  // failed write needs a restore.
  std::vector<platform::Selection> selections{platform::Selection::Clipboard};
  if (options.paste_method == "shift_insert") selections.push_back(platform::Selection::Primary);
  return selections;
}

}  // namespace

std::unique_ptr<platform::IClipboardCopy> PreparedPaste::take_copy(platform::Selection selection) {
  // Finds the first entry for the selection that still holds a copy and moves it out, so a second
  // call for the same selection gets null.
  for (auto& [kept_for, copy] : copies_) {
    if (kept_for == selection && copy) return std::move(copy);
  }
  return nullptr;
}

std::unique_ptr<PreparedPaste> OutputService::prepare_paste(const OutputOptions& options) const {
  // Nothing is read ahead when the paste would not restore, which covers "none", "direct" and any
  // clipboard_handling other than "dont_modify".
  if (!pastes_with_chord(options) || options.clipboard_handling != "dont_modify") return nullptr;
  std::vector<std::pair<platform::Selection, std::unique_ptr<platform::IClipboardCopy>>> copies;
  // One copy is kept for each selection the chord will write, e.g. CLIPBOARD and PRIMARY for
  // "shift_insert".
  for (const platform::Selection selection : paste_selections(options))
    copies.emplace_back(selection, clipboard_.keep_copy(selection));
  return std::make_unique<PreparedPaste>(std::move(copies));
}

core::AppResult<void> OutputService::write_clipboard_text(std::string_view text, platform::Selection selection) const {
  if (auto written = clipboard_.write_text(text, selection); !written)
    return std::unexpected(core::AppError::Clipboard("クリップボードへの書き込みに失敗: " + written.error()));
  return {};
}

core::AppResult<OutputOutcome> OutputService::output_text(std::string text, const OutputOptions& options,
                                                          PreparedPaste* prepared) const {
  // An empty text sends nothing, not even the auto-submit key, and counts as done.
  if (text.empty()) {
    log()->warn("出力するテキストが空です");
    return OutputOutcome::Done;
  }
  // Counted in characters, not bytes: a text of 100,005 characters is cut to its first 100,000,
  // and chars below is recounted from the cut text.
  if (const std::size_t count = core::char_count(text); count > kMaxOutputChars) {
    log()->warn("出力テキストが上限を超えています ({} 文字 > {})。切り詰めます", count, kMaxOutputChars);
    text = core::take_chars(text, kMaxOutputChars);
  }
  const std::size_t chars = core::char_count(text);
  const bool copy_to_clipboard = options.clipboard_handling == "copy_to_clipboard";

  Delivery delivery = Delivery::Delivered;
  // With "none" the delivery stays Delivered even when nothing was written, so a configured
  // auto-submit key is still sent.
  if (options.paste_method == "none") {
    if (copy_to_clipboard) {
      if (auto written = write_clipboard_text(text); !written) return std::unexpected(written.error());
      log()->info("テキストをクリップボードにコピーしました ({} 文字)", chars);
    }
  } else if (options.paste_method == "direct") {
    if (copy_to_clipboard) {
      if (auto written = write_clipboard_text(text); !written) return std::unexpected(written.error());
    }
    wait(timing_.typing_settle_ms);
    // A typing failure is logged inside type_directly and only becomes Failed here, so output_text
    // still returns success.
    delivery = type_directly(text, chars) ? Delivery::Delivered : Delivery::Failed;
  } else {
    auto pasted = paste_with_chord(text, chars, options, prepared);
    if (!pasted) return std::unexpected(pasted.error());
    delivery = *pasted;
  }

  if (options.auto_submit_key && !options.auto_submit_key->empty()) {
    if (delivery == Delivery::Delivered)
      send_auto_submit_key(*options.auto_submit_key);
    else
      log()->warn("テキストを出力できなかったため自動送信キーを送出しません");
  }
  // Only an unfetched paste is reported differently; Failed also maps to Done because its failure
  // has already been logged.
  return delivery == Delivery::NotFetched ? OutputOutcome::LeftOnClipboard : OutputOutcome::Done;
}

bool OutputService::type_directly(const std::string& text, std::size_t chars) const {
  std::expected<void, std::string> typed;
  {
    // The simulator is scoped so that it is gone before the result is logged.
    const auto simulator = keyboard_.create_simulator();
    typed = simulator->type_text(text);
  }
  if (!typed) {
    log()->error("直接入力に失敗: {}",
                 core::AppError::KeystrokeSimulation("テキスト入力に失敗: " + typed.error()).message());
    return false;
  }
  log()->info("テキストを直接入力しました ({} 文字)", chars);
  return true;
}

core::AppResult<OutputService::Delivery> OutputService::paste_with_chord(const std::string& text, std::size_t chars,
                                                                         const OutputOptions& options,
                                                                         PreparedPaste* prepared) const {
  using platform::Selection;
  const bool restore = options.clipboard_handling == "dont_modify";
  const std::vector<Selection> selections = paste_selections(options);

  // Every form each selection holds (text, image, files…), so putting it back loses nothing: the copy
  // read while the user spoke when it is still current, else read now.
  std::vector<std::pair<Selection, platform::ClipboardSnapshot>> saved;
  if (restore) {
    for (const Selection selection : selections) {
      // A prepared copy is used once; a selection without one is snapshotted now, which can be
      // slow for large content.
      auto copy = prepared != nullptr ? prepared->take_copy(selection) : nullptr;
      saved.emplace_back(selection, copy ? copy->take() : clipboard_.snapshot(selection));
    }
  }
  // Runs at most once, so the saved content is handed over rather than copied (it can be large).
  const auto put_back = [&] {
    for (auto& [selection, snapshot] : saved) {
      // An empty snapshot is skipped rather than restored, which leaves the dictated text in that
      // selection.
      if (snapshot.items.empty()) continue;
      if (auto restored = clipboard_.restore(std::move(snapshot), selection); !restored)
        log()->warn("クリップボードの復元に失敗: {}",
                    core::AppError::Clipboard("クリップボードへの書き込みに失敗: " + restored.error()).message());
    }
  };

  // Each write returns once the X server confirmed our ownership: the chord may follow at once.
  for (const Selection selection : selections) {
    if (auto written = write_clipboard_text(text, selection); !written) {
      // A failure on the first selection has changed nothing yet; on a later one the earlier
      // writes are undone. With restore off, saved is empty and put_back does nothing.
      if (selection != selections.front()) put_back();  // the CLIPBOARD was already taken
      return std::unexpected(written.error());
    }
  }

  // Called before the chord, so that wait_for_paste below can observe a fetch that the chord
  // triggers straight away.
  clipboard_.expect_paste();
  const auto chord = run_steps(keyboard_, paste_chord(options.paste_method));
  if (!chord) {
    log()->error("ペーストキーストロークの送出に失敗: {}", chord.error().message());
    // A failed chord is not an error for the caller: the earlier content is put back and the
    // result is Failed.
    if (restore) put_back();
    return Delivery::Failed;
  }
  if (!clipboard_.wait_for_paste(timing_.paste_fetch_timeout_ms)) {
    // Putting the earlier content back now would lose the dictated words: they stay on the clipboard
    // for the user to paste by hand.
    log()->error(
        "ペーストに失敗: ペースト先のアプリケーションがテキストを取得しませんでした ({} ms)。"
        "テキストはクリップボードに残します",
        timing_.paste_fetch_timeout_ms.count());
    return Delivery::NotFetched;
  }
  // Restoring only after the fetch keeps the application from reading the earlier content instead
  // of the dictated text.
  if (restore) put_back();
  log()->info("テキストをペーストしました ({} 文字, method={})", chars, options.paste_method);
  return Delivery::Delivered;
}

void OutputService::send_auto_submit_key(const std::string& key) const {
  std::span<const KeyStep> steps;
  if (key == "enter") {
    steps = kEnter;
  } else if (key == "ctrl_enter" || key == "cmd_enter") {
    steps = kCtrlEnter;  // no other modifier is used for sending on this platform
  } else {
    // An unknown key name is logged and ignored before any delay runs.
    log()->warn("不明な自動送信キー: {}", key);
    return;
  }
  wait(timing_.auto_submit_delay_ms);
  // Errors here are only logged; the text was already delivered, so output_text still reports
  // success.
  if (auto sent = run_steps(keyboard_, steps); !sent) {
    log()->error("自動送信キーの送出に失敗: {}", sent.error().message());
    return;
  }
  log()->info("自動送信キーを送出しました: {}", key);
}

}  // namespace tamberly::services
