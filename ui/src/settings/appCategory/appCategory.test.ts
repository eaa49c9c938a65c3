import { describe, expect, it, vi } from "vitest";
import { Code, Layers, Video } from "lucide-react";
import type { CategoryOverrides, FormatCategory } from "../../bindings/types";
import { uiI18n } from "../../i18n/instance";
import { createFormatCategoryStore } from "../../stores/formatCategoryStore";
import { installFakeCore } from "../../testing/fakeCore";
import { addChip, appendRules } from "./categoryLimits";
import { resolveCategoryIcon } from "./categoryIcons";
import { overridesToSend } from "./CategoryEditor";
import { countRules, summarizeModelOverride, summarizeTranslationOverride } from "./summaries";

const none: CategoryOverrides = {
  transcriptionMode: null,
  onlineModel: null,
  offlineModel: null,
  translationEnabled: null,
  translationMode: null,
  onlineTranslationModel: null,
  offlineTranslationModel: null,
  outputLanguage: null,
  icon: null,
};
const t = uiI18n.t;

describe("card summaries", () => {
  it.each([
    [null, "Default", false],
    [{ ...none, transcriptionMode: "online" }, "Default", false],
    [{ ...none, transcriptionMode: "offline", offlineModel: "whisper-small" }, "whisper-small (offline)", true],
    [{ ...none, transcriptionMode: "online", onlineModel: "whisper-1", offlineModel: "x" }, "whisper-1", true],
  ])("model of %j reads %s", (overrides, label, isOverride) => {
    expect(summarizeModelOverride(overrides, t)).toEqual({ label, isOverride });
  });

  it.each([
    [null, "Default", false],
    [{ ...none, translationEnabled: false, outputLanguage: "en" }, "Translation OFF", true],
    [{ ...none, translationEnabled: true }, "Translation ON", true],
    [
      { ...none, translationEnabled: true, outputLanguage: "en", translationMode: "offline", offlineTranslationModel: "translategemma" },
      "en / translategemma (offline)",
      true,
    ],
  ])("translation of %j reads %s", (overrides, label, isOverride) => {
    expect(summarizeTranslationOverride(overrides, t)).toEqual({ label, isOverride });
  });

  it("counts non-blank lines as rules", () => {
    expect([countRules(""), countRules("a\n  \nb"), countRules("a\r\n\n")]).toEqual([0, 2, 1]);
  });

  it("resolves icons: the override, else the seeded default, else layers", () => {
    expect(resolveCategoryIcon("code", null)).toBe(Code);
    expect(resolveCategoryIcon("3f0c-uuid", null)).toBe(Layers);
    expect(resolveCategoryIcon("code", { ...none, icon: "video" })).toBe(Video);
    expect(resolveCategoryIcon("code", { ...none, icon: "no-such-icon" })).toBe(Layers);
  });
});

describe("editor rules for what is sent", () => {
  it("sends no overrides when every field is the common setting", () => {
    expect(overridesToSend(none)).toBeNull();
    expect(overridesToSend({ ...none, icon: "mail" })).toEqual({ ...none, icon: "mail" });
  });

  it.each([
    [["Outlook"], "outlook", ["Outlook"]],
    [["a"], "  b  ", ["a", "b"]],
    [["a"], "   ", ["a"]],
    [[], "x".repeat(201), []],
    [Array.from({ length: 50 }, (_item, index) => `p${index}`), "one more", 50],
  ] as const)("adding to %j the text %j gives %j", (list, text, expected) => {
    const result = addChip(list, text);
    if (typeof expected === "number") expect(result).toHaveLength(expected);
    else expect(result).toEqual(expected);
  });

  it("keeps the joined rules within 2000 characters", () => {
    const long = "あ".repeat(1000);
    expect(appendRules([long], [long, "x"])).toEqual([long]);
    expect(appendRules([long], ["y".repeat(999)])).toHaveLength(2);
  });
});

describe("category store", () => {
  const category = (id: string): FormatCategory => ({
    id,
    name: id,
    enabled: true,
    processPatterns: [],
    browserKeywords: [],
    formatPrompt: "",
    overrides: null,
    sortOrder: 0,
    createdAt: "2026-01-01T00:00:00Z",
  });

  it("moves the third of five cards first, and back when the core refuses", async () => {
    const core = installFakeCore(window, { categories: ["1", "2", "3", "4", "5"].map(category) });
    const store = createFormatCategoryStore();
    await store.loadCategories();
    const ids = () => store.state.get().categories.map((item) => item.id);
    core.fail("reorder_format_categories", "database is locked");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const pending = store.reorderCategories(["3", "1", "2", "4", "5"]);
    expect(ids()).toEqual(["3", "1", "2", "4", "5"]);
    await pending;
    expect(ids()).toEqual(["1", "2", "3", "4", "5"]);
    expect(logged).toHaveBeenCalledWith("Format category reorder failed:", "database is locked");
    logged.mockRestore();
  });

  it("reports a refused update with the core's text", async () => {
    installFakeCore(window, { categories: [category("1")] });
    const store = createFormatCategoryStore();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(store.updateCategory({ ...category("1"), name: " " })).resolves.toEqual({
      ok: false,
      error: "カテゴリ名を入力してください",
    });
    vi.restoreAllMocks();
  });
});
