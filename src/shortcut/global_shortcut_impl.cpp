/*
 * Implements the fallback backend around one X key grabber and one thread. start grabs the toggle
 * combination, launches the run loop, and registers a change listener and a claim callback, both
 * of which only wake the grabber. The run loop does all grab work on its own thread: it re-reads
 * the toggle binding when woken, retries every five seconds while a grab is unavailable, answers
 * queued claims, and turns key events into toggle presses. Shortcut text is the common form
 * between binding and grab: a binding is written as text, parsed back, and compared with the last
 * text to skip needless regrabs.
 */
#include "shortcut/global_shortcut_impl.h"

#include "core/logging.h"
#include "core/thread_name.h"
#include "models/settings.h"
#include "shortcut/binding_grabs.h"
#include "shortcut/grab_claims.h"
#include "shortcut/x_key_grabber.h"

#include <X11/keysym.h>
#include <fmt/format.h>

#include <atomic>
#include <set>
#include <system_error>
#include <thread>

namespace tamberly::shortcut {
namespace {

constexpr std::string_view kLogTarget = "tamberly::shortcut::global_shortcut_impl";

// Each modifier name maps to its left-hand keysym, so parsing always yields the left key, while
// shortcut_text also accepts the key twin_of pairs with it.
constexpr std::pair<std::string_view, std::uint32_t> kModifierTexts[] = {
    {"Alt", XK_Alt_L}, {"Ctrl", XK_Control_L}, {"Super", XK_Super_L}, {"Shift", XK_Shift_L}};

constexpr std::pair<std::string_view, std::uint32_t> kNamedKeyTexts[] = {
    {"Escape", XK_Escape}, {"Enter", XK_Return}, {"Space", XK_space}, {"Tab", XK_Tab}};

// The text of a main key, or nothing for a key the shortcut grammar has no word for.
std::optional<std::string> key_text(KeyCode key) {
  // The F1..F12, 0..9 and a..z keysyms are contiguous, so the text is an offset: XK_F5 gives "F5",
  // and XK_c gives "C".
  for (const auto& [text, keysym] : kNamedKeyTexts) {
    if (key.keysym == keysym) return std::string(text);
  }
  if (key.keysym >= XK_F1 && key.keysym <= XK_F12) return fmt::format("F{}", key.keysym - XK_F1 + 1);
  if (key.keysym >= XK_0 && key.keysym <= XK_9) return std::string(1, static_cast<char>('0' + key.keysym - XK_0));
  if (key.keysym >= XK_a && key.keysym <= XK_z) return std::string(1, static_cast<char>('A' + key.keysym - XK_a));
  return std::nullopt;
}

std::optional<KeyCode> key_from_text(std::string_view text) {
  for (const auto& [known, keysym] : kNamedKeyTexts) {
    if (known == text) return KeyCode{keysym};
  }
  // These are the inverse offsets: "7" gives XK_0+7, and "C" gives XK_a+2, which is XK_c;
  // lowercase letters are unknown.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9')
    return KeyCode{XK_0 + static_cast<std::uint32_t>(text[0] - '0')};
  if (text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z')
    return KeyCode{XK_a + static_cast<std::uint32_t>(text[0] - 'A')};
  if (text.size() >= 2 && text[0] == 'F') {
    // Through the main-key names, which accept exactly "F1".."F12".
    return key_from_name(text);
  }
  return std::nullopt;
}

class GlobalShortcutBackend final : public IHotkeyBackend {
 public:
  GlobalShortcutBackend(const BackendContext& context, std::unique_ptr<XKeyGrabber> grabber)
      : dictation_(context.dictation),
        bindings_(context.bindings),
        grabber_(std::move(grabber)),
        log_(core::logger(kLogTarget)),
        grabs_(*grabber_, context.status, log_),
        claims_([grabber = grabber_.get()] { grabber->wake(); }) {}

  // Clearing the claim first makes set_claim wait for a claim in progress, which only the run
  // thread can answer. Then stop_ is set before the wake, so the loop sees it as soon as wait
  // returns.
  ~GlobalShortcutBackend() override {
    // First, while the thread still answers: a claim in progress ends before the thread does.
    bindings_->set_claim({});
    bindings_->set_change_listener({});
    if (thread_.joinable()) {
      stop_.store(true);
      grabber_->wake();
      thread_.join();
    }
  }

  // Grabs `shortcut` for the toggle and starts the thread; the error text of a refused grab.
  std::expected<void, std::string> start(const Shortcut& shortcut, const std::string& text) {
    shortcut_text_ = text;
    XKeyGrabber* grabber = grabber_.get();
    // The listener is in place before the first grab, so any later binding change wakes the loop;
    // on either failure below it is removed again.
    bindings_->set_change_listener([grabber] { grabber->wake(); });
    if (auto refused = register_shortcut(shortcut); !refused.empty()) {
      bindings_->set_change_listener({});
      return std::unexpected(refused.front().reason);
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      bindings_->set_change_listener({});
      return std::unexpected(fmt::format("thread: {}", error.what()));
    }
    // The claim is registered only once the thread runs, because claims are answered by the loop;
    // if the thread had failed to start, claims would only time out.
    bindings_->set_claim([this](BindingId id, const LiveBinding& binding) { return claims_.claim(id, binding); });
    return {};
  }

 private:
  std::vector<BindingGrabs::Refusal> register_shortcut(const std::optional<Shortcut>& shortcut) {
    // key_ is what handle compares presses against; with no shortcut it is empty, every key is
    // ignored, and apply with an empty list drops every grab.
    key_ = shortcut ? std::optional(shortcut->key) : std::nullopt;
    if (!shortcut) return grabs_.apply({});
    return grabs_.apply({{BindingId::Toggle, shortcut->modifiers, shortcut->key}});
  }

  // The toggle binding as it is now: its shortcut, or nothing while it is suspended.
  void follow_binding() {
    const LiveBinding toggle = bindings_->snapshot().toggle;
    if (toggle.suspended) {
      register_shortcut(std::nullopt);
      return;
    }
    const std::string text = shortcut_text(toggle);
    auto shortcut = parse_shortcut(text);
    if (!shortcut) {
      log_->error("ショートカットのパースに失敗: {}", shortcut.error());
      register_shortcut(std::nullopt);
      return;
    }
    // An unchanged key and text means the grab already matches, so nothing is regrabbed; a write
    // that changes only the push-to-talk binding also ends here.
    if (shortcut->key == key_ && shortcut_text_ == text) return;
    shortcut_text_ = text;
    // Refusals are logged by BindingGrabs, so only success is logged here. After a refusal,
    // shortcut_text_ already holds the new text, and it takes retry's clearing to attempt the grab
    // again.
    if (register_shortcut(*shortcut).empty()) log_->info("グローバルショートカットを登録しました: {}", text);
  }

  void run() {
    core::set_current_thread_name("global-shortcut");
    while (!stop_.load()) {
      // Only while some grab is unavailable does the wait end after 5000 ms to allow a retry;
      // otherwise -1 is passed and no retry is pending.
      const auto timeout = grabs_.any_unavailable() ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(-1);
      const WaitResult woke = grabber_->wait(timeout);
      // stop_ is checked again after the wait, so a wake from the destructor ends the loop before
      // it touches bindings or answers claims.
      if (stop_.load()) break;
      if (woke == WaitResult::Woken) follow_binding();
      if (woke == WaitResult::Timeout) retry();
      // Push-to-talk is not served here, so any combination will do for it.
      claims_.answer_all([this](BindingId id, const LiveBinding& binding) -> std::expected<void, GrabRefusal> {
        if (id != BindingId::Toggle) return {};
        return grabs_.claim({id, binding.modifiers, binding.key});
      });
      while (const auto event = grabber_->next_key_event()) handle(*event);
      // A changed keyboard mapping can change keycodes, so the grabs are redone with the
      // unchanged-text check forced off.
      if (grabber_->take_mapping_changed()) retry();
    }
  }

  void retry() {
    // Clearing the remembered text defeats follow_binding's unchanged check, so the same binding
    // is grabbed again.
    shortcut_text_.clear();
    follow_binding();
  }

  void handle(const XKeyEvent& event) {
    if (!event.press) {
      // A release forgets the key as held and remembers its keycode and time. E.g. in plain mode a
      // held key yields a release at 1000 ms, then a press at 1000 ms, and that press is dropped
      // below.
      held_.erase(event.keycode);
      last_release_ = {event.keycode, event.time_ms};
      if (key_ && grabber_->key_of(event.keycode) == *key_) on_global_shortcut(*dictation_, ShortcutState::Released);
      return;
    }
    // A repeat of a held key: a press while the key is down (detectable repeats), or, in X's plain
    // mode, a press with the same time stamp as the release the server put before it.
    if (!held_.insert(event.keycode).second) return;
    // The held set alone cannot catch plain-mode repeats, because the release before each repeat
    // already removed the key from it.
    if (last_release_ == std::pair{event.keycode, event.time_ms}) return;
    // key_of turns the keycode into the key compared with key_, so only presses of the registered
    // main key toggle.
    if (key_ && grabber_->key_of(event.keycode) == *key_) on_global_shortcut(*dictation_, ShortcutState::Pressed);
  }

  DictationPortPtr dictation_;
  std::shared_ptr<ActiveHotkeys> bindings_;
  std::unique_ptr<XKeyGrabber> grabber_;
  std::shared_ptr<spdlog::logger> log_;
  BindingGrabs grabs_;
  GrabClaims claims_;
  std::optional<KeyCode> key_;  // the main key registered now
  // The text of the combination registered now, compared in follow_binding; retry empties it.
  std::string shortcut_text_;
  // Keycodes currently down, as seen by handle.
  std::set<std::uint8_t> held_;
  std::pair<std::uint8_t, std::uint64_t> last_release_{0, 0};  // keycode, time stamp
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::string shortcut_text(const LiveBinding& binding) {
  std::string text;
  // Each modifier is checked against all four names; one that matches none adds no text, so the
  // text can name fewer modifiers than the binding has.
  for (const KeyCode modifier : binding.modifiers) {
    for (const auto& [name, left] : kModifierTexts) {
      if (modifier.keysym == left || twin_of(KeyCode{left}) == modifier) {
        text += name;
        text += '+';
      }
    }
  }
  text += key_text(binding.key).value_or(models::Settings{}.toggle_hotkey_key);
  return text;
}

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  // Trace of "Ctrl+Space": "Ctrl" before the first '+' becomes XK_Control_L, then "Space", with no
  // '+' after it, becomes the key. "Ctrl+" fails with an empty part, and "Ctrl" alone fails as an
  // unknown key, because the last part is always the key.
  if (text.empty()) return std::unexpected("the shortcut is empty");
  Shortcut shortcut;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view part = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
    if (part.empty()) return std::unexpected(fmt::format("empty part in \"{}\"", text));
    if (plus == std::string_view::npos) {
      const auto key = key_from_text(part);
      if (!key) return std::unexpected(fmt::format("unknown key \"{}\"", part));
      shortcut.key = *key;
      return shortcut;
    }
    // Modifier names are matched exactly, case included; a repeat such as "Ctrl+Ctrl+A" is kept
    // twice.
    const auto* found = std::find_if(std::begin(kModifierTexts), std::end(kModifierTexts),
                                     [&](const auto& entry) { return entry.first == part; });
    if (found == std::end(kModifierTexts)) return std::unexpected(fmt::format("unknown modifier \"{}\"", part));
    shortcut.modifiers.push_back(KeyCode{found->second});
    start = plus + 1;
  }
}

void on_global_shortcut(IDictationPort& dictation, ShortcutState state) {
  // Any activity other than Idle leads to a stop request.
  if (state == ShortcutState::Released) return;
  const bool idle = dictation.activity() == DictationActivity::Idle;
  dictation.request(idle ? HotkeyRequest::StartRecording : HotkeyRequest::StopRecording);
}

BackendStart start_global_shortcut_backend(const BackendContext& context) {
  // The text is built from this same toggle snapshot and handed to start, so a first wake with an
  // unchanged binding regrabs nothing.
  const LiveBinding toggle = context.bindings->snapshot().toggle;
  const std::string text = shortcut_text(toggle);
  auto shortcut = parse_shortcut(text);
  if (!shortcut) {
    // Each failure here, whether parsing, opening or starting, is reported with
    // FallbackReason::ApiFailure.
    return std::unexpected(BackendStartError{FallbackReason::ApiFailure,
                                             fmt::format("ショートカットのパースに失敗: {}", shortcut.error())});
  }
  auto grabber = XKeyGrabber::open(AutoRepeat::Plain);
  if (!grabber) {
    return std::unexpected(
        BackendStartError{FallbackReason::ApiFailure, fmt::format("ショートカットの登録に失敗: {}", grabber.error())});
  }
  auto backend = std::make_unique<GlobalShortcutBackend>(context, std::move(*grabber));
  if (auto started = backend->start(*shortcut, text); !started) {
    return std::unexpected(
        BackendStartError{FallbackReason::ApiFailure, fmt::format("ショートカットの登録に失敗: {}", started.error())});
  }
  core::logger(kLogTarget)
      ->info("グローバルショートカットでホットキーを登録しました: {} (トグルのみ。プッシュトゥトークは非対応)", text);
  return backend;
}

}  // namespace tamberly::shortcut
