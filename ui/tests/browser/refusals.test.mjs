// What each page does when the core refuses a change, in Chromium with the fake core: what the
// user typed stays, and the core's reason shows, under the field for an entry, as a notice for
// everything else (switches, deletes, imports, exports).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

const LOCKED = "database is locked";
const NOT_WRITTEN = "ファイル保存に失敗: Permission denied (os error 13)";

const category = (id, name) => ({
  id,
  name,
  enabled: true,
  processPatterns: [],
  browserKeywords: [],
  formatPrompt: "",
  overrides: null,
  sortOrder: 0,
  createdAt: "2026-01-01T00:00:00Z",
});
const rule = { id: "r1", content: "Keep it short", sortOrder: 1, createdAt: "2026-01-01T00:00:00Z" };
const word = { id: "d1", reading: "たんばりー", display: "Tamberly", createdAt: "2026-01-01T00:00:00Z" };
const dictation = {
  id: "h1",
  originalText: "Dictation 1",
  translatedText: null,
  outputText: "Output 1",
  transcriptionLanguage: "en",
  outputLanguage: null,
  transcriptionMode: "online",
  transcriptionModel: "whisper-1",
  durationMs: 1500,
  createdAt: "2026-03-01T00:00:00Z",
};
const pickFile = (page, testId, text) =>
  page.getByTestId(testId).setInputFiles({ name: "list.csv", mimeType: "text/csv", buffer: Buffer.from(text) });

// Entries the core refuses: [page, its tab, what the user types, the reason shown under it].
const entries = [
  {
    name: "a common rule over 1000 characters",
    tab: "Text Formatting",
    core: { settings: { outputRulesEnabled: true } },
    fields: [["New common rule", "x".repeat(1001)]],
    reason: "Failed to add: ルールは1000文字以内で入力してください",
  },
  {
    name: "a translation rule the settings store cannot write",
    tab: "Translation",
    core: { settings: { translationEnabled: true }, failures: { update_setting: LOCKED } },
    fields: [["New translation rule", "Keep names as they are"]],
    reason: `Failed to save settings: ${LOCKED}`,
  },
  {
    name: "a dictionary display over 256 characters",
    tab: "Dictionary",
    core: {},
    fields: [
      ["Reading", "ながい"],
      ["Display", "x".repeat(257)],
    ],
    reason: "Failed to add: 表記は256文字以内で入力してください",
  },
];

// Other changes the core refuses: what the user does, and the notice that says why.
const changes = [
  {
    name: "a switch the settings store cannot write",
    tab: "General",
    core: { failures: { update_setting: LOCKED } },
    act: async (page) => {
      const toggle = page.getByRole("switch", { name: "Start minimized to tray" });
      await toggle.click();
      return async () => assert.equal(await toggle.getAttribute("aria-checked"), "false");
    },
    notice: `Failed to save settings: ${LOCKED}`,
  },
  {
    name: "a dictionary import",
    tab: "Dictionary",
    core: { dictionary: [word], failures: { import_dictionary_csv: LOCKED } },
    act: async (page) => {
      await pickFile(page, "dictionary-file", "reading,display\nくらうど,Cloud\n");
      await page.getByRole("button", { name: "OK", exact: true }).click();
    },
    notice: `Failed to import: ${LOCKED}`,
  },
  {
    name: "a dictionary export to a file that cannot be written",
    tab: "Dictionary",
    core: { dictionary: [word], failures: { save_text_file: NOT_WRITTEN } },
    act: (page) => page.getByRole("button", { name: "Export", exact: true }).click(),
    notice: `Failed to export: ${NOT_WRITTEN}`,
  },
  {
    name: "a dictionary entry's delete",
    tab: "Dictionary",
    core: { dictionary: [word], failures: { delete_dictionary_entry: LOCKED } },
    act: async (page) => {
      await page.getByRole("button", { name: "Delete “たんばりー”", exact: true }).click();
      await page.getByRole("button", { name: "OK", exact: true }).click();
      return async () => assert.equal(await page.getByTestId("dictionary-row").count(), 1);
    },
    notice: `Failed to delete: ${LOCKED}`,
  },
  {
    name: "a rule import with a line over 1000 characters",
    tab: "Text Formatting",
    core: { settings: { outputRulesEnabled: true }, rules: [rule] },
    act: async (page) => {
      await pickFile(page, "rules-file", `Add commas\n${"x".repeat(1001)}\nBe brief\n`);
      // The refused line is left out; the lines around it are added.
      return async () => {
        await page.getByText("Be brief").waitFor();
        assert.deepEqual(await page.locator(".rule-table__row .rule-table__text").allInnerTexts(), [
          "Keep it short",
          "Add commas",
          "Be brief",
        ]);
      };
    },
    notice: "Failed to import: ルールは1000文字以内で入力してください",
  },
  {
    name: "a rule export to a file that cannot be written",
    tab: "Text Formatting",
    core: { settings: { outputRulesEnabled: true }, rules: [rule], failures: { save_text_file: NOT_WRITTEN } },
    act: (page) => page.getByRole("button", { name: "Export", exact: true }).click(),
    notice: `Failed to export: ${NOT_WRITTEN}`,
  },
  {
    name: "a category's delete",
    tab: "Per-App Settings",
    core: { categories: [category("category-1", "Mail")], failures: { delete_format_category: LOCKED } },
    act: async (page) => {
      await page.getByRole("button", { name: "Delete “Mail”", exact: true }).click();
      await page.getByRole("button", { name: "OK", exact: true }).click();
      return async () => assert.equal(await page.locator(".category-card").count(), 1);
    },
    notice: `Failed to delete: ${LOCKED}`,
  },
  {
    name: "a dictation's delete",
    tab: "History",
    core: { history: [dictation], failures: { delete_history_entry: LOCKED } },
    act: async (page) => {
      await page.getByRole("button", { name: "Delete “Output 1”", exact: true }).click();
      await page.getByRole("button", { name: "OK", exact: true }).click();
      return async () => assert.equal(await page.getByTestId("history-row").count(), 1);
    },
    notice: `Failed to delete: ${LOCKED}`,
  },
];

describe("refused changes in Chromium", () => {
  const chromium = useChromium();

  async function openPage(tab, core) {
    const opened = await chromium.open({ core: { ...core, settings: { language: "en", ...core.settings } } });
    await opened.page.getByRole("button", { name: tab, exact: true }).click();
    await opened.page.locator("h1", { hasText: tab === "General" ? "General Settings" : tab }).first().waitFor();
    return opened;
  }

  for (const entry of entries) {
    it(`keeps ${entry.name} in its fields with the core's reason under them`, async () => {
      const { page, toasts } = await openPage(entry.tab, entry.core);
      const fields = entry.fields.map(([name, text]) => [page.getByRole("textbox", { name, exact: true }), text]);
      for (const [field, text] of fields) await field.fill(text);
      await fields.at(-1)[0].press("Enter");
      const reason = page.getByRole("alert");
      await reason.waitFor();
      assert.equal(await reason.innerText(), entry.reason);
      for (const [field, text] of fields) assert.equal(await field.inputValue(), text);
      assert.deepEqual(await toasts(), []);
      // The next edit clears the reason.
      await fields[0][0].press("End");
      await fields[0][0].press("Backspace");
      await reason.waitFor({ state: "detached" });
      await page.close();
    });
  }

  for (const change of changes) {
    it(`says why the core refused ${change.name}`, async () => {
      const { page, toastShown } = await openPage(change.tab, change.core);
      const check = await change.act(page);
      await toastShown(change.notice);
      if (check) await check();
      await page.close();
    });
  }

  it("keeps the category editor open with its edits when the core refuses them on Back", async () => {
    const { page, calls } = await openPage("Per-App Settings", {
      settings: { outputRulesEnabled: true },
      categories: [category("category-1", "Mail")],
      failures: { update_format_category: LOCKED },
    });
    await page.getByRole("button", { name: "Edit “Mail”", exact: true }).click();
    const field = page.getByRole("textbox", { name: "Target App (process name)" });
    await field.fill("thunderbird");
    await field.press("Enter");
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.getByText(`Failed to update: ${LOCKED}`).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Mail Settings" }).count(), 1);
    assert.deepEqual(await page.locator(".chip").evaluateAll((chips) => chips.map((chip) => chip.dataset.chip)), ["thunderbird"]);
    assert.equal((await calls("update_format_category")).at(-1).args.category.processPatterns[0], "thunderbird");
    await page.close();
  });
});
