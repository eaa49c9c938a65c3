import { describe, expect, it } from "vitest";
import { formatHotkey, hotkeyKeyFromCode, hotkeyKeyLabel, modifierLabel } from "./hotkeys";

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
