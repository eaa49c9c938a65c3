// Key names of the hotkey recorder and the texts shown for them. A key name is what the core
// accepts for a binding's main key: the KeyboardEvent.code of the key, with Enter sent as "Return".
import type { TFunction } from "i18next";
import type { HotkeyBinding, ShortcutStatus } from "../../bindings/types";

export type ModifierName = "Ctrl" | "Shift" | "Alt" | "Meta";

// The `key` values of the modifier keys themselves; pressing one of them never sets the main key.
export const MODIFIER_KEY_NAMES: ReadonlySet<string> = new Set(["Control", "Shift", "Alt", "Meta"]);

const NAMED_KEYS: ReadonlySet<string> = new Set([
  "Space", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
  "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
  "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote",
  "Comma", "Period", "Slash", "CapsLock",
]);

// The key name of a KeyboardEvent.code, or null for modifier keys and every key the core cannot
// bind (numeric keypad, F13 and above, media and international keys).
export function hotkeyKeyFromCode(code: string): string | null {
  if (/^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code)) return code;
  if (code === "Enter") return "Return";
  return NAMED_KEYS.has(code) ? code : null;
}

const KEY_LABELS: Readonly<Record<string, string>> = {
  Return: "Enter",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

export function hotkeyKeyLabel(key: string): string {
  if (/^Key[A-Z]$/.test(key)) return key.slice(3);
  if (/^Digit[0-9]$/.test(key)) return key.slice(5);
  return KEY_LABELS[key] ?? key;
}

// The Meta key is labelled by the host: "⌘" on a Mac, "Win" everywhere else.
export function modifierLabel(modifier: string, platform: string = navigator.platform ?? ""): string {
  if (modifier === "Meta") return platform.includes("Mac") ? "⌘" : "Win";
  return modifier;
}

export function formatHotkey(binding: HotkeyBinding, platform?: string): string {
  return [...binding.modifiers.map((modifier) => modifierLabel(modifier, platform)), hotkeyKeyLabel(binding.key)].join(
    " + ",
  );
}

// The modifiers an event reports as held, always in the order the core expects.
export function heldModifiers(event: Pick<KeyboardEvent, "ctrlKey" | "shiftKey" | "altKey" | "metaKey">): ModifierName[] {
  const held: ModifierName[] = [];
  if (event.ctrlKey) held.push("Ctrl");
  if (event.shiftKey) held.push("Shift");
  if (event.altKey) held.push("Alt");
  if (event.metaKey) held.push("Meta");
  return held;
}

// The core refuses a hotkey change with a Japanese text of its own; the page says the same in the
// interface language. A text the page does not know is shown as it came.
const REFUSALS: readonly { pattern: RegExp; text: (t: TFunction, detail: string) => string }[] = [
  { pattern: /^無効なバインディングIDです: (.*)$/s, text: (t, name) => t("audio.hotkeyRefusedInvalidId", { name }) },
  { pattern: /^無効なキーです: (.*)$/s, text: (t, name) => t("audio.hotkeyRefusedInvalidKey", { name }) },
  { pattern: /^修飾キーが必要です$/, text: (t) => t("audio.hotkeyRefusedModifierRequired") },
  { pattern: /^無効な修飾キーが含まれています$/, text: (t) => t("audio.hotkeyRefusedInvalidModifier") },
  { pattern: /^このキーの組み合わせは既に使用されています$/, text: (t) => t("audio.hotkeyRefusedInUse") },
  { pattern: /^このキーの組み合わせは他のアプリケーションが使用しています$/, text: (t) => t("audio.hotkeyRefusedHeldElsewhere") },
  { pattern: /^このキーはキーボードにありません$/, text: (t) => t("audio.hotkeyRefusedNoSuchKey") },
  { pattern: /^このキーの組み合わせを登録できません: (.*)$/s, text: (t, error) => t("audio.hotkeyRefusedNotGrabbed", { error }) },
];

export function hotkeyRefusalText(error: string | null, t: TFunction): string {
  if (error === null) return t("audio.hotkeyError");
  for (const refusal of REFUSALS) {
    const match = refusal.pattern.exec(error);
    if (match) return refusal.text(t, match[1] ?? "");
  }
  return error;
}

// Why a binding does nothing, after the core's hotkey status: no hotkey backend at all, push-to-talk
// under the toggle-only fallback, or a combination the backend cannot grab. Null while it works.
export function hotkeyProblem(status: ShortcutStatus | null, id: "toggle" | "ptt", t: TFunction): string | null {
  if (status === null) return null;
  if (status.implementation === "none") return t("audio.hotkeyNoBackend");
  if (id === "ptt" && !status.ptt_supported) return t("audio.hotkeyPttUnsupported");
  if (status.unavailable_bindings.includes(id)) return t("audio.hotkeyUnavailable");
  return null;
}
