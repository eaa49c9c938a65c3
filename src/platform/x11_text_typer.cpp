#include "platform/x11_text_typer.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/logging.h"
#include "platform/x11_focus_barrier.h"

namespace tamberly::platform {
namespace {

// Key events are sent in batches of this many characters between round trips, which bounds what
// piles up in the connection and finds errors early.
constexpr std::size_t kCharactersPerSync = 256;

struct Stroke {
  KeyCode code = 0;
  bool shift = false;
};

// The keysym that stands for a character: the Latin-1 range is its own, the rest lives at
// 0x01000000 + code point. Control characters other than line breaks and tabs have none.
std::optional<KeySym> keysym_for(char32_t c) {
  if (c == U'\n') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return std::nullopt;
  if (c <= 0xFF) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000 | c);
}

class TextTyper {
 public:
  TextTyper(X11Connection& connection, std::chrono::milliseconds settle)
      : x_(connection), display_(connection.display()), settle_(settle) {}

  ~TextTyper() {
    // Whatever happened, the spare key codes go back to empty and Caps Lock to how it was.
    if (!used_.empty()) {
      if (typed_since_change_) barrier_->wait();
      std::vector<std::pair<KeyCode, KeySym>> cleared;
      for (const KeyCode code : used_) cleared.emplace_back(code, NoSymbol);
      change_mapping(cleared);
    }
    if (caps_locked_) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    x_.sync();
    if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
  }

  std::expected<void, std::string> type(std::u32string_view text) {
    read_layout();
    if (shift_code_ == 0) return std::unexpected("the keyboard layout has no Shift key");
    if (caps_locked_) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);

    std::size_t since_sync = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c == U'\r') {
        if (i + 1 < text.size() && text[i + 1] == U'\n') continue;  // CR LF is one line break
        c = U'\n';
      }
      const auto keysym = keysym_for(c);
      if (!keysym) continue;
      if (const auto own = layout_.find(*keysym); own != layout_.end()) {
        stroke(own->second);
      } else {
        if (!mapped_.contains(*keysym)) {
          if (auto remapped = map_spare_codes(text.substr(i)); !remapped) return remapped;
        }
        stroke(Stroke{mapped_.at(*keysym), false});
        typed_since_change_ = true;
      }
      if (++since_sync == kCharactersPerSync) {
        since_sync = 0;
        if (auto error = x_.sync()) return std::unexpected("cannot send the key events: " + *error);
      }
    }
    if (auto error = x_.sync()) return std::unexpected("cannot send the key events: " + *error);
    return {};
  }

 private:
  // What each keysym of the active layout group needs: its key code, and whether with Shift.
  void read_layout() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    caps_locked_ = (state.locked_mods & LockMask) != 0;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    for (const unsigned int mods : {0u, static_cast<unsigned int>(ShiftMask)}) {
      for (int code = min_code; code <= max_code; ++code) {
        KeySym keysym = NoSymbol;
        unsigned int consumed = 0;
        if (XkbLookupKeySym(display_, static_cast<KeyCode>(code), XkbBuildCoreState(mods, state.group), &consumed,
                            &keysym) &&
            keysym != NoSymbol) {
          layout_.try_emplace(keysym, Stroke{static_cast<KeyCode>(code), mods != 0});
        }
      }
    }
    shift_code_ = XKeysymToKeycode(display_, XK_Shift_L);

    int per_code = 0;
    const int count = max_code - min_code + 1;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code), count, &per_code);
    if (map == nullptr) return;
    for (int i = 0; i < count; ++i) {
      const KeySym* syms = map + static_cast<std::ptrdiff_t>(i) * per_code;
      if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; }))
        spare_.push_back(static_cast<KeyCode>(min_code + i));
    }
    XFree(map);
  }

  // Maps the spare key codes to the characters the layout lacks, in the order they come in `rest`
  // (the first of which is needed now). Codes whose character is still needed keep it.
  std::expected<void, std::string> map_spare_codes(std::u32string_view rest) {
    if (spare_.empty()) return std::unexpected("no spare key code to type characters missing from the layout");
    std::vector<KeySym> wanted;
    for (const char32_t c : rest) {
      const auto keysym = keysym_for(c);
      if (!keysym || layout_.contains(*keysym) || std::ranges::find(wanted, *keysym) != wanted.end()) continue;
      wanted.push_back(*keysym);
      if (wanted.size() == spare_.size()) break;
    }
    std::unordered_map<KeySym, KeyCode> next;
    std::vector<KeyCode> free_codes;
    for (const auto& [keysym, code] : mapped_) {
      if (std::ranges::find(wanted, keysym) != wanted.end()) next.emplace(keysym, code);
    }
    for (const KeyCode code : spare_) {
      if (std::ranges::none_of(next, [&](const auto& entry) { return entry.second == code; }))
        free_codes.push_back(code);
    }
    // Keys already typed must be read with the map they were typed under before it changes.
    if (!barrier_) barrier_.emplace(x_, settle_);
    if (typed_since_change_) barrier_->wait();
    std::vector<std::pair<KeyCode, KeySym>> changes;
    for (const KeySym keysym : wanted) {
      if (next.contains(keysym)) continue;
      const KeyCode code = free_codes.back();
      free_codes.pop_back();
      changes.emplace_back(code, keysym);
      next.emplace(keysym, code);
      if (std::ranges::find(used_, code) == used_.end()) used_.push_back(code);
    }
    change_mapping(changes);
    mapped_ = std::move(next);
    if (auto error = x_.sync()) return std::unexpected("cannot change the key map: " + *error);
    // Applications pick the new map up before the keys that need it.
    std::this_thread::sleep_for(settle_);
    barrier_->wait();
    typed_since_change_ = false;
    return {};
  }

  // Gives each key code its keysym (one level: the same with or without Shift), or none. All of them
  // go in one XKB request: every change of the key map makes each program on the display re-read it
  // (some, window managers among them, at a noticeable cost), so one change per batch, never one per
  // key. Keys between the changed ones are sent along exactly as the server has them.
  void change_mapping(const std::vector<std::pair<KeyCode, KeySym>>& changes) {
    if (changes.empty()) return;
    if (xkb_ == nullptr) xkb_ = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (xkb_ == nullptr) return;
    XkbMapChangesRec pending{};
    KeyCode first = changes.front().first;
    KeyCode last = first;
    for (const auto& [code, keysym] : changes) {
      int one_level[XkbNumKbdGroups] = {XkbOneLevelIndex};
      const int groups = keysym == NoSymbol ? 0 : 1;
      if (XkbChangeTypesOfKey(xkb_, code, groups, XkbGroup1Mask, one_level, nullptr) != Success) continue;
      if (groups == 1) XkbKeySymsPtr(xkb_, code)[0] = keysym;
      first = std::min(first, code);
      last = std::max(last, code);
    }
    pending.changed = XkbKeySymsMask;
    pending.first_key_sym = first;
    pending.num_key_syms = static_cast<unsigned char>(last - first + 1);
    XkbChangeMap(display_, xkb_, &pending);
  }

  void stroke(const Stroke& s) {
    if (s.shift) XTestFakeKeyEvent(display_, shift_code_, True, CurrentTime);
    XTestFakeKeyEvent(display_, s.code, True, CurrentTime);
    XTestFakeKeyEvent(display_, s.code, False, CurrentTime);
    if (s.shift) XTestFakeKeyEvent(display_, shift_code_, False, CurrentTime);
  }

  X11Connection& x_;
  Display* display_;
  const std::chrono::milliseconds settle_;
  std::unordered_map<KeySym, Stroke> layout_;
  std::vector<KeyCode> spare_;
  std::unordered_map<KeySym, KeyCode> mapped_;
  std::vector<KeyCode> used_;  // spare codes changed at some point
  KeyCode shift_code_ = 0;
  bool caps_locked_ = false;
  bool typed_since_change_ = false;
  std::optional<X11FocusBarrier> barrier_;  // made with the first change of the key map
  XkbDescPtr xkb_ = nullptr;                // our copy of the key map, made with the first change
};

}  // namespace

std::expected<void, std::string> type_unicode_text(X11Connection& connection, std::u32string_view text,
                                                   std::chrono::milliseconds keymap_settle) {
  return TextTyper(connection, keymap_settle).type(text);
}

}  // namespace tamberly::platform
