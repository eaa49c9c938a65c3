import { describe, expect, it } from "vitest";
import { createUiI18n, pickInitialLanguage, textTables } from "./index";

type Table = { [key: string]: string | Table };

function flatten(table: Table, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(table)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "string") out.set(key, value);
    else for (const [inner, text] of flatten(value, key)) out.set(inner, text);
  }
  return out;
}

const ja = flatten(textTables.ja as Table);
const en = flatten(textTables.en as Table);
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((match) => match[1]).sort();

describe("text tables", () => {
  it("hold the same keys in the same order, every leaf a non-empty text", () => {
    expect([...ja.keys()]).toEqual([...en.keys()]);
    expect(ja.size).toBe(471);
    for (const text of [...ja.values(), ...en.values()]) expect(text.trim()).not.toBe("");
  });

  it("keep the top-level groups in their order", () => {
    expect(Object.keys(textTables.ja)).toEqual([
      "sidebar", "general", "audio", "aiEngine", "transcription", "translation", "dictionary", "outputRules",
      "appCategory", "rules", "format", "history", "common", "pasteMethod", "clipboardHandling", "autoSubmitKey",
      "language", "uiLanguage", "widgetTheme", "widgetPreset", "widgetPhase", "tray", "widget",
    ]);
    expect(Object.keys(textTables.en)).toEqual(Object.keys(textTables.ja));
  });

  it("use the same placeholders in both languages, only the known names", () => {
    const known = new Set(["model", "error", "count", "name", "current", "total", "version", "keys"]);
    for (const [key, text] of ja) {
      expect(placeholders(text), key).toEqual(placeholders(en.get(key)!));
      for (const name of placeholders(text)) expect(known.has(name), `${key}: {{${name}}}`).toBe(true);
    }
  });

  it.each([
    ["history.page", { current: 2, total: 5 }, "2 / 5 ページ", "2 / 5 pages"],
    ["format.editTitle", { name: "メール" }, "メール の設定", "メール Settings"],
    ["uiLanguage.en", {}, "English", "English"],
    ["uiLanguage.ja", {}, "日本語", "Japanese"],
    ["dictionary.importModeConfirm", {}, "既存の読みと重複するエントリがある場合、上書きしますか？\n\n「OK」= 上書き / 「キャンセル」= スキップ", "Overwrite entries with duplicate readings?\n\nOK = Overwrite / Cancel = Skip"],
  ] as const)("%s reads as it should", (key, values, japanese, english) => {
    const texts = createUiI18n("ja", document.createElement("html"));
    expect(texts.t(key, values)).toBe(japanese);
    void texts.changeLanguage("en");
    expect(texts.t(key, values)).toBe(english);
  });
});

describe("text lookup", () => {
  it("inserts values once, as given: React escapes them when it renders", () => {
    const texts = createUiI18n("en", document.createElement("html"));
    expect(texts.t("common.settingsLoadFailed", { error: `<b>"A&B"</b> 'x' /` })).toBe(
      `Failed to load settings: <b>"A&B"</b> 'x' /`,
    );
  });

  it("falls back to English for a key the Japanese table lacks, and to a given default", () => {
    const texts = createUiI18n("ja", document.createElement("html"));
    texts.addResource("en", "translation", "only.english", "English only");
    expect(texts.t("only.english" as "common.save")).toBe("English only");
    expect(texts.t("widget.error.no_such_code" as "common.save", { defaultValue: texts.t("widget.error.unknown") })).toBe(
      "エラー",
    );
  });

  it("keeps the document's language attribute on the current language", async () => {
    const root = document.createElement("html");
    const texts = createUiI18n("ja", root);
    expect(root.lang).toBe("ja");
    await texts.changeLanguage("en");
    expect(root.lang).toBe("en");
  });
});

describe("pickInitialLanguage", () => {
  it.each([
    ["ja", "ja"],
    ["ja-JP", "ja"],
    ["JA-jp", "ja"],
    ["en-US", "en"],
    ["zh-CN", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("%s -> %s", (preferred, expected) => {
    expect(pickInitialLanguage(preferred)).toBe(expected);
  });
});
