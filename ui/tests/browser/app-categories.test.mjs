// The per-app settings page and its category editor in Chromium with the fake core.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { tickUntil, useChromium } from "./support.mjs";

const seeded = [
  ["email", "Email"],
  ["chat", "Chat"],
  ["code", "Code"],
  ["notes", "Notes"],
  ["browser", "Browser"],
].map(([id, name], index) => ({
  id,
  name,
  enabled: true,
  processPatterns: id === "code" ? ["code.exe"] : [],
  browserKeywords: [],
  formatPrompt: "",
  overrides: null,
  sortOrder: index,
  createdAt: "2026-01-01T00:00:00Z",
}));

const core = {
  settings: { language: "en", outputRulesEnabled: true },
  categories: seeded,
  runningProcesses: ["code.exe", "slack", "Teams"],
  browserWindowTitles: ["Gmail - Inbox", "Teams - Chat"],
};

describe("per-app settings in Chromium", () => {
  const chromium = useChromium();

  async function openCategories(options = core) {
    const opened = await chromium.open({ core: options });
    await opened.page.getByRole("button", { name: "Per-App Settings" }).click();
    await opened.page.locator(".category-card").first().waitFor();
    return opened;
  }

  const cardOrder = (page) => page.locator(".category-card").evaluateAll((cards) => cards.map((card) => card.dataset.categoryId));
  const grip = (page, name) => page.getByRole("button", { name: `Move ${name}`, exact: true });
  // What the page has handled shows after it drew two frames and ran the work queued meanwhile.
  const settled = (page) =>
    page.evaluate(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))),
    );
  // The sortable list tells screen readers where the dragged card is; it knows that only once it
  // has measured the cards, so this is the moment a key or a drop takes effect.
  const announced = (page, text, { exact = true } = {}) =>
    page.locator("[id^=DndLiveRegion]").getByText(text, { exact }).waitFor({ state: "attached" });
  const total = seeded.length;

  // Runs `steps` while the page's time stands still, then lets it run again, also when a step
  // fails: the clock belongs to the whole browser, and later pages would inherit a stopped one.
  async function withPausedClock(page, steps) {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    try {
      await steps();
    } finally {
      await page.clock.resume();
    }
  }
  async function moveByKeyboard(page, name, key, { from, to }) {
    await grip(page, name).focus();
    await page.keyboard.press("Space");
    await announced(page, `Picked up ${name}, position ${from} of ${total}.`);
    await page.keyboard.press(key);
    await announced(page, `${name} is at position ${to} of ${total}.`);
    await page.keyboard.press("Space");
  }

  it("adds a category and deletes one only after confirmation", async () => {
    const { page, calls, problems, violations } = await openCategories();
    await page.getByRole("button", { name: "Add App Setting" }).click();
    await page.getByPlaceholder("Setting name (e.g. Email, Slack)").fill("  Slack  ");
    await page.keyboard.press("Enter");
    await page.locator(".category-card", { hasText: "Slack" }).waitFor();
    assert.deepEqual((await calls("add_format_category")).map((call) => call.args), [
      { name: "Slack", processPatterns: [], browserKeywords: [], formatPrompt: "" },
    ]);
    assert.equal((await cardOrder(page)).at(-1), "category-1");

    const notes = page.locator(".category-card", { hasText: "Notes" });
    await notes.getByRole("button", { name: "Delete" }).click();
    await page.getByText('Delete settings for "Notes"? This cannot be undone.').waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await notes.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await notes.waitFor({ state: "detached" });
    assert.deepEqual((await calls("delete_format_category")).map((call) => call.args), [{ id: "notes" }]);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("starts a pointer drag beyond 4 px, reorders on drop, and by keyboard", async () => {
    const { page, calls } = await openCategories();
    const box = await grip(page, "Code").boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 4, { steps: 2 });
    await settled(page);
    assert.equal(await page.locator(".category-card--dragging").count(), 0);
    await page.mouse.up();

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 5, { steps: 2 });
    await page.locator(".category-card--dragging").waitFor();
    const first = await grip(page, "Email").boundingBox();
    await page.mouse.move(x, first.y + first.height / 2 - 10, { steps: 12 });
    // A pointer may already be past its own card when the list is measured: then the pick-up and
    // the new place are said together.
    await announced(page, `Code is at position 1 of ${total}.`, { exact: false });
    await page.mouse.up();
    await page.waitForFunction(() => window.__fakeCore.callsOf("reorder_format_categories").length === 1);
    assert.deepEqual(await cardOrder(page), ["code", "email", "chat", "notes", "browser"]);
    assert.deepEqual((await calls("reorder_format_categories"))[0].args, {
      orderedIds: ["code", "email", "chat", "notes", "browser"],
    });

    await moveByKeyboard(page, "Code", "ArrowDown", { from: 1, to: 2 });
    await page.waitForFunction(() => window.__fakeCore.callsOf("reorder_format_categories").length === 2);
    assert.deepEqual(await cardOrder(page), ["email", "code", "chat", "notes", "browser"]);
    await page.close();
  });

  it("puts the previous order back when the core refuses a reorder", async () => {
    const { page } = await openCategories({ ...core, failures: { reorder_format_categories: "database is locked" } });
    await moveByKeyboard(page, "Email", "ArrowDown", { from: 1, to: 2 });
    await page.waitForFunction(() => window.__fakeCore.callsOf("reorder_format_categories").length === 1);
    await page.waitForFunction(
      () => document.querySelector(".category-card")?.getAttribute("data-category-id") === "email",
    );
    assert.deepEqual(await cardOrder(page), ["email", "chat", "code", "notes", "browser"]);
    await page.close();
  });

  it("saves the editor once, 600 ms after the last change, and shows Saved after the core confirmed", async () => {
    const { page, calls, problems } = await openCategories();
    await page.locator(".category-card", { hasText: "Code" }).getByRole("button", { name: "Edit" }).click();
    await page.getByRole("heading", { name: "Code Settings" }).waitFor();
    // The page's time stands still while the user types: both entries fall inside one autosave
    // window however slowly the browser takes them, and the timer runs when the test says.
    await withPausedClock(page, async () => {
      const field = page.getByRole("textbox", { name: "Target App (process name)" });
      await field.fill("Code.EXE");
      await field.press("Enter");
      await field.fill("slack");
      await field.press(",");
      assert.equal(await field.inputValue(), "");
      await page.getByText("Saving...").waitFor();
      await page.clock.runFor(599);
      assert.equal((await calls("update_format_category")).length, 0);
      await page.clock.runFor(1);
      // The core answers the save and is asked for the list again before the page says so.
      await tickUntil(page, () => page.getByText("Saved").isVisible(), "Saved");
    });
    const updates = await calls("update_format_category");
    assert.equal(updates.length, 1);
    assert.deepEqual(updates[0].args.category.processPatterns, ["code.exe", "slack"]);
    assert.equal(updates[0].args.category.overrides, null);

    // Pickers: running processes (taken names greyed) and browser titles.
    await page.getByRole("button", { name: "Select from Running" }).click();
    assert.equal(await page.locator(".picker__item", { hasText: "code.exe" }).isDisabled(), true);
    await page.locator(".picker__filter").fill("TEA");
    await page.locator(".picker__item", { hasText: "Teams" }).click();
    await page.locator(".picker__filter").fill("xyz");
    await page.getByText("No processes found").waitFor();
    await page.getByRole("button", { name: "Check Browsers" }).click();
    await page.locator(".picker__item", { hasText: "Gmail - Inbox" }).click();
    // The picks may land in one save or two, as the 600 ms fall; the last one holds both.
    await page.waitForFunction(
      () => window.__fakeCore.callsOf("update_format_category").at(-1).args.category.browserKeywords.length === 1,
    );
    const second = (await calls("update_format_category")).at(-1).args.category;
    assert.deepEqual(second.processPatterns, ["code.exe", "slack", "Teams"]);
    assert.deepEqual(second.browserKeywords, ["Gmail - Inbox"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("sends the overrides the user chose, null when all are back to the common setting", async () => {
    const { page, calls } = await openCategories();
    await page.locator(".category-card", { hasText: "Chat" }).getByRole("button", { name: "Edit" }).click();
    // The page's time stands still between the clicks; each autosave runs when the test moves it on.
    const lastOverrides = async (count) => {
      await page.clock.runFor(600);
      await page.waitForFunction((n) => window.__fakeCore.callsOf("update_format_category").length === n, count);
      return (await calls("update_format_category")).at(-1).args.category.overrides;
    };
    await withPausedClock(page, async () => {
      await page.getByRole("button", { name: "video" }).click();
      assert.deepEqual(await lastOverrides(1), {
        transcriptionMode: null, onlineModel: null, offlineModel: null, translationEnabled: null, translationMode: null,
        onlineTranslationModel: null, offlineTranslationModel: null, outputLanguage: null, icon: "video",
      });

      await page.getByRole("button", { name: /Advanced Settings/ }).click();
      const transcription = page.locator(".advanced-group").first();
      await transcription.getByRole("radio", { name: "Offline" }).click();
      await page.getByLabel("Transcription Model (Offline)").selectOption("whisper-small");
      await transcription.getByRole("radio", { name: "Use common setting" }).click();
      assert.equal(await page.getByLabel("Transcription Model (Offline)").count(), 0);
      const kept = await lastOverrides(2);
      assert.equal(kept.transcriptionMode, null);
      assert.equal(kept.offlineModel, "whisper-small");
    });

    await page.getByRole("button", { name: "Back" }).click();
    await page.locator(".category-card").first().waitFor();
    assert.equal((await calls("update_format_category")).length, 3);
    await page.close();
  });

  it("says why the editor is read-only while text formatting is off, and leads to the switch", async () => {
    const { page, calls, problems } = await openCategories({ ...core, settings: { language: "en", outputRulesEnabled: false } });
    await page.locator(".category-card", { hasText: "Code" }).getByRole("button", { name: "Edit" }).click();
    const notice = page.getByRole("status").filter({ hasText: "Text formatting is off, so these settings cannot be changed." });
    await notice.waitFor();
    // The process-name box takes no input and looks like it.
    const field = page.getByRole("textbox", { name: "Target App (process name)" });
    assert.equal(await field.isDisabled(), true);
    assert.equal(await page.locator(".chip-box").first().evaluate((box) => getComputedStyle(box).opacity), "0.4");
    assert.equal(await page.getByRole("switch", { name: "Enable this app setting" }).isDisabled(), true);

    await notice.getByRole("button", { name: "Open Text Formatting" }).click();
    await page.getByRole("switch", { name: "Enable auto-formatting" }).click();
    await page.waitForFunction(() => window.__fakeCore.state.settings.outputRulesEnabled === true);
    assert.equal(await page.locator("[aria-current=page]").getAttribute("data-tab"), "outputRules");

    await page.getByRole("button", { name: "Per-App Settings" }).click();
    await page.locator(".category-card", { hasText: "Code" }).getByRole("button", { name: "Edit" }).click();
    await field.waitFor();
    assert.equal(await field.isEditable(), true);
    assert.equal(await notice.count(), 0);
    assert.notEqual(await page.locator(".chip-box").first().evaluate((box) => getComputedStyle(box).opacity), "0.4");
    assert.deepEqual((await calls("update_setting")).map((call) => call.args), [{ key: "format_enabled", value: "true" }]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
