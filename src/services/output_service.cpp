#include "services/output_service.h"

#include <span>
#include <thread>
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
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

}  // namespace

core::AppResult<void> OutputService::write_clipboard_text(std::string_view text) const {
  if (auto written = clipboard_.write_text(text); !written)
    return std::unexpected(core::AppError::Clipboard("クリップボードへの書き込みに失敗: " + written.error()));
  return {};
}

core::AppResult<void> OutputService::output_text(std::string text, const OutputOptions& options) const {
  if (text.empty()) {
    log()->warn("出力するテキストが空です");
    return {};
  }
  if (const std::size_t count = core::char_count(text); count > kMaxOutputChars) {
    log()->warn("出力テキストが上限を超えています ({} 文字 > {})。切り詰めます", count, kMaxOutputChars);
    text = core::take_chars(text, kMaxOutputChars);
  }
  const std::size_t chars = core::char_count(text);
  const bool copy_to_clipboard = options.clipboard_handling == "copy_to_clipboard";

  bool delivered = true;
  if (options.paste_method == "none") {
    if (copy_to_clipboard) {
      if (auto written = write_clipboard_text(text); !written) return written;
      log()->info("テキストをクリップボードにコピーしました ({} 文字)", chars);
    }
  } else if (options.paste_method == "direct") {
    if (copy_to_clipboard) {
      if (auto written = write_clipboard_text(text); !written) return written;
    }
    wait(timing_.clipboard_settle_ms);
    delivered = type_directly(text, chars);
  } else {
    auto pasted = paste_with_chord(text, chars, options);
    if (!pasted) return std::unexpected(pasted.error());
    delivered = *pasted;
  }

  if (options.auto_submit_key && !options.auto_submit_key->empty()) {
    if (delivered)
      send_auto_submit_key(*options.auto_submit_key);
    else
      log()->warn("テキストを出力できなかったため自動送信キーを送出しません");
  }
  return {};
}

bool OutputService::type_directly(const std::string& text, std::size_t chars) const {
  std::expected<void, std::string> typed;
  {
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

core::AppResult<bool> OutputService::paste_with_chord(const std::string& text, std::size_t chars,
                                                      const OutputOptions& options) const {
  const bool restore = options.clipboard_handling == "dont_modify";
  // Every form the clipboard holds (text, image, files…), so putting it back loses nothing.
  platform::ClipboardSnapshot saved;
  if (restore) saved = clipboard_.snapshot();

  if (auto written = write_clipboard_text(text); !written) return std::unexpected(written.error());
  wait(timing_.clipboard_settle_ms);

  clipboard_.expect_paste();
  const auto chord = run_steps(keyboard_, paste_chord(options.paste_method));
  bool fetched = false;
  if (!chord) {
    log()->error("ペーストキーストロークの送出に失敗: {}", chord.error().message());
  } else if (restore || (options.auto_submit_key && !options.auto_submit_key->empty())) {
    fetched = clipboard_.wait_for_paste(timing_.paste_fetch_timeout_ms);
    if (!fetched)
      log()->warn("ペースト先のアプリケーションがテキストを取得しませんでした ({} ms)",
                  timing_.paste_fetch_timeout_ms.count());
  } else {
    fetched = true;  // nothing depends on when the application fetches it
  }

  if (restore) {
    wait(timing_.restore_delay_ms);
    if (!saved.items.empty()) {
      if (auto restored = clipboard_.restore(saved); !restored)
        log()->warn("クリップボードの復元に失敗: {}",
                    core::AppError::Clipboard("クリップボードへの書き込みに失敗: " + restored.error()).message());
    }
  }
  if (chord) log()->info("テキストをペーストしました ({} 文字, method={})", chars, options.paste_method);
  return chord.has_value() && fetched;
}

void OutputService::send_auto_submit_key(const std::string& key) const {
  std::span<const KeyStep> steps;
  if (key == "enter") {
    steps = kEnter;
  } else if (key == "ctrl_enter" || key == "cmd_enter") {
    steps = kCtrlEnter;  // no other modifier is used for sending on this platform
  } else {
    log()->warn("不明な自動送信キー: {}", key);
    return;
  }
  wait(timing_.auto_submit_delay_ms);
  if (auto sent = run_steps(keyboard_, steps); !sent) {
    log()->error("自動送信キーの送出に失敗: {}", sent.error().message());
    return;
  }
  log()->info("自動送信キーを送出しました: {}", key);
}

}  // namespace tamberly::services
