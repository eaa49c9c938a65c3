import { describe, expect, it } from "vitest";
import type { ShortcutStatus } from "../../bindings/types";
import { uiI18n } from "../../i18n/instance";
import {
  formatHotkey,
  hotkeyKeyFromCode,
  hotkeyKeyLabel,
  hotkeyProblem,
  hotkeyRefusalText,
  modifierLabel,
} from "./hotkeys";

describe("hotkey key names", () => {
  it.each([
    ["KeyK", "KeyK"],
    ["Digit0", "Digit0"],
    ["Enter", "Return"],
    ["Space", "Space"],
    ["F12", "F12"],
    ["ArrowLeft", "ArrowLeft"],
    ["CapsLock", "CapsLock"],
    ["Backquote", "Backquote"],
    ["F13", null],
    ["Numpad1", null],
    ["NumpadEnter", null],
    ["ControlLeft", null],
    ["ShiftRight", null],
    ["MetaLeft", null],
    ["AltRight", null],
    ["Keyk", null],
    ["KeyAB", null],
    ["Digit10", null],
    ["IntlYen", null],
    ["MediaPlayPause", null],
    ["", null],
  ])("code %j gives the key name %j", (code, name) => {
    expect(hotkeyKeyFromCode(code)).toBe(name);
  });

  it.each([
    ["KeyA", "A"],
    ["Digit7", "7"],
    ["Return", "Enter"],
    ["Space", "Space"],
    ["Backspace", "Backspace"],
    ["ArrowUp", "↑"],
    ["ArrowDown", "↓"],
    ["ArrowLeft", "←"],
    ["ArrowRight", "→"],
    ["F5", "F5"],
    ["Slash", "Slash"],
  ])("key %j reads %j", (key, label) => {
    expect(hotkeyKeyLabel(key)).toBe(label);
  });

  it.each([
    [{ key: "Space", modifiers: ["Ctrl", "Shift"] }, "Linux x86_64", "Ctrl + Shift + Space"],
    [{ key: "KeyA", modifiers: ["Ctrl", "Shift"] }, "Linux x86_64", "Ctrl + Shift + A"],
    [{ key: "Return", modifiers: ["Alt"] }, "Linux x86_64", "Alt + Enter"],
    [{ key: "ArrowUp", modifiers: ["Meta"] }, "Win32", "Win + ↑"],
    [{ key: "ArrowUp", modifiers: ["Meta"] }, "MacIntel", "⌘ + ↑"],
    [{ key: "KeyK", modifiers: ["Meta"] }, "macintel", "Win + K"],
    [{ key: "F5", modifiers: [] }, "Linux x86_64", "F5"],
    [{ key: "KeyQ", modifiers: ["Control", "Super"] }, "Linux x86_64", "Control + Super + Q"],
  ])("%j on %s reads %j", (binding, platform, text) => {
    expect(formatHotkey(binding, platform)).toBe(text);
  });

  it("labels other modifier names as they are", () => {
    expect(modifierLabel("Option", "MacIntel")).toBe("Option");
  });
});

describe("hotkey refusals in the interface language", () => {
  it.each([
    ["無効なバインディングIDです: Toggle", "Invalid binding ID: Toggle", "無効なバインディングIDです: Toggle"],
    ["無効なキーです: F13", "Invalid key: F13", "無効なキーです: F13"],
    ["修飾キーが必要です", "A modifier key is required", "修飾キーが必要です"],
    ["無効な修飾キーが含まれています", "Contains an invalid modifier key", "無効な修飾キーが含まれています"],
    ["このキーの組み合わせは既に使用されています", "This key combination is already in use", "このキーの組み合わせは既に使用されています"],
    [
      "このキーの組み合わせは他のアプリケーションが使用しています",
      "Another application is using this key combination",
      "このキーの組み合わせは他のアプリケーションが使用しています",
    ],
    ["このキーはキーボードにありません", "The keyboard has no such key", "このキーはキーボードにありません"],
    [
      "このキーの組み合わせを登録できません: X error 2",
      "This key combination cannot be registered: X error 2",
      "このキーの組み合わせを登録できません: X error 2",
    ],
    // Unknown texts, or known ones with something around them, are shown as they came.
    ["disk says no", "disk says no", "disk says no"],
    ["修飾キーが必要です!", "修飾キーが必要です!", "修飾キーが必要です!"],
    [null, "Failed to change hotkey", "ホットキーの変更に失敗しました"],
  ])("%j reads in English and Japanese", async (core, english, japanese) => {
    expect(hotkeyRefusalText(core, uiI18n.t)).toBe(english);
    await uiI18n.changeLanguage("ja");
    expect(hotkeyRefusalText(core, uiI18n.t)).toBe(japanese);
  });
});

describe("why a hotkey does nothing", () => {
  const status = (changes: Partial<ShortcutStatus>): ShortcutStatus => ({
    implementation: "keyhook",
    ptt_supported: true,
    fallback_reason: null,
    unavailable_bindings: [],
    ...changes,
  });
  const noBackend = "Not working: no hotkey service could start on this desktop (see the log).";
  const pttUnsupported =
    "Not working: push-to-talk needs the keyboard listener, which could not start. Only the toggle hotkey works.";
  const unavailable =
    "Not working: this key combination cannot be registered. Another application is using it, or the keyboard lacks one of its keys.";
  it.each([
    ["status not known yet", null, null, null],
    ["both work", status({}), null, null],
    ["toggle held elsewhere", status({ unavailable_bindings: ["toggle"] }), unavailable, null],
    ["both held elsewhere", status({ unavailable_bindings: ["toggle", "ptt"] }), unavailable, unavailable],
    [
      "the toggle-only fallback",
      status({ implementation: "global_shortcut", ptt_supported: false, fallback_reason: "api_failure" }),
      null,
      pttUnsupported,
    ],
    ["no backend", status({ implementation: "none", ptt_supported: false }), noBackend, noBackend],
  ] as const)("%s", (_name, shown, toggle, ptt) => {
    expect(hotkeyProblem(shown, "toggle", uiI18n.t)).toBe(toggle);
    expect(hotkeyProblem(shown, "ptt", uiI18n.t)).toBe(ptt);
  });
});
