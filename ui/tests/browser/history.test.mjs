// The history page in Chromium with the fake core.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

// Dictation n of `count`, one minute apart: the highest n is the newest.
function dictations(count, special = {}) {
  return Array.from({ length: count }, (_, index) => {
    const n = index + 1;
    return {
      id: `h${n}`,
      originalText: `Dictation ${n}`,
      translatedText: null,
      outputText: `Output ${n}`,
      transcriptionLanguage: "en",
      outputLanguage: null,
      transcriptionMode: n % 2 ? "online" : "offline",
      transcriptionModel: "whisper-1",
      durationMs: 1500,
      createdAt: new Date(Date.UTC(2026, 2, 1, 0, n)).toISOString().replace(".000Z", "Z"),
      ...special[n],
    };
  });
}

describe("history page in Chromium", () => {
  const chromium = useChromium();

  const openHistory = (history) =>
    chromium.openTab("History", "Browse and search transcription history", { core: { settings: { language: "en" }, history } });

  const rows = (page) => page.getByTestId("history-row");
  const originals = (page) => page.locator(".history-row__original").allInnerTexts();
  const pageLabel = (page) => page.locator(".history-pager__label").innerText();
  const button = (page, name) => page.getByRole("button", { name, exact: true });

  it("pages through 45 entries newest first, 20 to a page", async () => {
    const { page, calls, problems } = await openHistory(
      dictations(45, { 45: { durationMs: 1499, translatedText: "Diktat 45" }, 44: { durationMs: 0 } }),
    );
    await rows(page).nth(19).waitFor();
    assert.equal(await rows(page).count(), 20);
    assert.deepEqual((await originals(page)).slice(0, 2), ["Dictation 45", "Dictation 44"]);
    const newest = rows(page).first();
    assert.equal(await newest.locator(".history-row__translated").innerText(), "Diktat 45");
    assert.deepEqual(await newest.locator(".history-row__duration").innerText(), "1sec");
    assert.deepEqual(await rows(page).nth(1).locator(".history-row__duration").innerText(), "0sec");
    assert.deepEqual(await rows(page).nth(2).locator(".history-row__duration").innerText(), "2sec");
    assert.deepEqual(
      await rows(page).locator(".history-badge").evaluateAll((badges) => badges.slice(0, 2).map((badge) => badge.textContent)),
      ["Online", "Offline"],
    );
    await page.getByText("45 entries").waitFor();
    assert.equal(await pageLabel(page), "1 / 3 pages");
    assert.equal(await button(page, "Previous").isDisabled(), true);

    await button(page, "Next").click();
    await page.waitForFunction(() => document.querySelector(".history-pager__label")?.textContent === "2 / 3 pages");
    assert.equal((await originals(page))[0], "Dictation 25");
    await button(page, "Next").click();
    await page.waitForFunction(() => document.querySelector(".history-pager__label")?.textContent === "3 / 3 pages");
    assert.deepEqual(await originals(page), ["Dictation 5", "Dictation 4", "Dictation 3", "Dictation 2", "Dictation 1"]);
    assert.equal(await button(page, "Next").isDisabled(), true);
    assert.equal(await button(page, "Previous").isDisabled(), false);
    assert.deepEqual(
      (await calls("get_history")).map((call) => call.args),
      [0, 20, 40].map((offset) => ({ offset, limit: 20 })),
    );
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("sends one search 300 ms after the last key, marks the query literally, and keeps it across tabs", async () => {
    const { page, calls, problems } = await openHistory(
      dictations(45, { 7: { originalText: "A.B and axb" }, 8: { originalText: "only axb" }, 9: { outputText: "a.b" } }),
    );
    await rows(page).nth(19).waitFor();
    await button(page, "Next").click();
    await page.waitForFunction(() => document.querySelector(".history-pager__label")?.textContent === "2 / 3 pages");

    // Time stands still while typing, so the keys are as close together as the test says.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const box = page.getByPlaceholder("Search...");
    await box.pressSequentially("a.b");
    await page.clock.runFor(299);
    assert.equal((await calls("search_history")).length, 0);
    await page.clock.runFor(1);
    assert.equal((await calls("search_history")).length, 1);
    await page.clock.resume();
    await page.getByText("2 entries").waitFor();
    assert.deepEqual((await calls("search_history")).map((call) => call.args), [{ query: "a.b", offset: 0, limit: 20 }]);
    // Dictation 9 matched through its output text, which the row does not show.
    assert.deepEqual(await originals(page), ["Dictation 9", "A.B and axb"]);
    assert.deepEqual(await page.locator("mark").allInnerTexts(), ["A.B"]);
    assert.equal(await page.locator(".history-pager").count(), 0);

    await button(page, "Dictionary").click();
    await page.getByText("Dictionary Settings").waitFor();
    await button(page, "History").click();
    await page.getByText("2 entries").waitFor();
    assert.equal(await box.inputValue(), "a.b");

    await page.getByTestId("history-search-clear").click();
    await page.getByText("45 entries").waitFor();
    assert.equal(await pageLabel(page), "1 / 3 pages");
    assert.equal(await box.inputValue(), "");
    // The search once when typed and again when the page came back; the clear asks for everything.
    assert.equal((await calls("search_history")).length, 2);
    assert.deepEqual((await calls("get_history")).at(-1).args, { offset: 0, limit: 20 });

    await box.fill("nothing like it");
    await page.getByText("No results found").waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("copies the output text, deletes after confirmation, and steps back when the last page empties", async () => {
    const { page, calls, problems } = await openHistory(dictations(41));
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await rows(page).nth(19).waitFor();
    await button(page, "Next").click();
    await button(page, "Next").click();
    await page.waitForFunction(() => document.querySelector(".history-pager__label")?.textContent === "3 / 3 pages");
    const only = rows(page).first();
    assert.deepEqual(await originals(page), ["Dictation 1"]);

    await only.hover();
    await only.getByRole("button", { name: "Copy" }).click();
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === "Output 1");

    await only.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Delete this history entry?").waitFor();
    await button(page, "Cancel").click();
    assert.equal((await calls("delete_history_entry")).length, 0);
    await only.hover();
    await only.getByRole("button", { name: "Delete" }).click();
    await button(page, "OK").click();
    await page.getByText("40 entries").waitFor();
    assert.deepEqual((await calls("delete_history_entry")).map((call) => call.args), [{ id: "h1" }]);
    assert.equal(await pageLabel(page), "2 / 2 pages");
    assert.equal(await rows(page).count(), 20);
    assert.equal((await originals(page))[19], "Dictation 2");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
