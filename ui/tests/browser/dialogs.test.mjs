// The modal dialogs in Chromium with the fake core, used by keyboard alone: the focus stays inside
// while a dialog is open and goes back to the control that opened it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

// Where the focus is: the accessible name or test id of the focused element, and whether it is
// inside an open modal dialog.
function focusOf(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return {
      name: element?.getAttribute("aria-label") ?? element?.dataset.testid ?? element?.textContent?.trim() ?? "",
      inDialog: Boolean(element?.closest("[aria-modal=true]")),
    };
  });
}

// Waits until the element named `name` has the focus: a dialog moves the focus once it is drawn.
function focusReaches(page, name) {
  return page.waitForFunction((expected) => {
    const element = document.activeElement;
    return (element?.getAttribute("aria-label") ?? element?.dataset.testid ?? element?.textContent?.trim()) === expected;
  }, name);
}

// Presses `key` `times` times and reports where the focus went after each press.
async function walk(page, key, times) {
  const names = [];
  for (let step = 0; step < times; step += 1) {
    await page.keyboard.press(key);
    const focus = await focusOf(page);
    assert.equal(focus.inDialog, true, `${key} #${step + 1} left the dialog for ${focus.name}`);
    names.push(focus.name);
  }
  return names;
}

describe("modal dialogs in Chromium", () => {
  const chromium = useChromium();

  it("keeps Tab inside the confirmation dialog, pulls stray focus back, and gives it back on Escape", async () => {
    const { page, calls, problems } = await chromium.openTab("Dictionary", "Dictionary Settings", {
      core: {
        settings: { language: "en" },
        dictionary: [{ id: "a", reading: "たんばりー", display: "Tamberly", createdAt: "2026-01-01T00:00:00Z" }],
      },
    });
    const opener = page.getByRole("button", { name: "Delete “たんばりー”", exact: true });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("alertdialog", { name: "Delete this dictionary entry?" });
    await dialog.waitFor();
    await focusReaches(page, "OK");
    assert.deepEqual(await focusOf(page), { name: "OK", inDialog: true });

    assert.deepEqual(await walk(page, "Tab", 5), ["Cancel", "OK", "Cancel", "OK", "Cancel"]);
    assert.deepEqual(await walk(page, "Shift+Tab", 3), ["OK", "Cancel", "OK"]);
    // Focus moved behind the dialog by other means comes back into it.
    await page.locator("[data-tab=general]").evaluate((tab) => tab.focus());
    assert.equal((await focusOf(page)).inDialog, true);

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await focusReaches(page, "Delete “たんばりー”");
    assert.deepEqual(await focusOf(page), { name: "Delete “たんばりー”", inDialog: false });
    assert.equal(await page.locator("[aria-current=page]").getAttribute("data-tab"), "dictionary");
    assert.deepEqual(await calls("delete_dictionary_entry"), []);

    // Enter on the cancel button answers "no" and gives the focus back as well.
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    await focusReaches(page, "OK");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await focusReaches(page, "Delete “たんばりー”");
    assert.equal((await focusOf(page)).inDialog, false);
    assert.deepEqual(await calls("delete_dictionary_entry"), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("moves the focus into the document viewer, keeps it there, and gives it back on Escape", async () => {
    const { page, problems } = await chromium.open({
      core: { licenseText: "TAMBERLY END-USER LICENSE AGREEMENT\n\n1. Grant.", settings: { language: "en" } },
    });
    const opener = page.getByRole("button", { name: "License Agreement", exact: true });
    await opener.focus();
    await page.keyboard.press("Enter");
    const viewer = page.getByRole("dialog", { name: "License Agreement" });
    await viewer.waitFor();
    await focusReaches(page, "document-text");

    // The text, the footer's Close, the header's cross, and round again.
    assert.deepEqual(await walk(page, "Tab", 3), ["Close", "Close", "document-text"]);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.closest(".document-viewer__header") !== null), true);
    assert.deepEqual(await walk(page, "Shift+Tab", 2), ["Close", "document-text"]);

    await page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });
    await focusReaches(page, "License Agreement");
    assert.equal((await focusOf(page)).inDialog, false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
