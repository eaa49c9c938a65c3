// The dictionary page in Chromium with the fake core.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

const entry = (id, reading, display, createdAt) => ({ id, reading, display, createdAt });

describe("dictionary page in Chromium", () => {
  const chromium = useChromium();

  const openDictionary = (dictionary) =>
    chromium.openTab("Dictionary", "Dictionary Settings", { core: { settings: { language: "en" }, dictionary } });

  const rows = (page) => page.getByTestId("dictionary-row");
  const rowTexts = (page) =>
    rows(page).evaluateAll((all) =>
      all.map((row) => [...row.querySelectorAll(".rule-table__text")].map((cell) => cell.textContent)),
    );
  const pickFile = (page, text) =>
    page.getByTestId("dictionary-file").setInputFiles({ name: "words.csv", mimeType: "text/csv", buffer: Buffer.from(text) });

  it("adds trimmed pairs, keeps a refused one in the fields with the core's reason, and deletes only after confirmation", async () => {
    const { page, calls, problems } = await openDictionary([
      entry("late", "たんばりー", "Tamberly", "2026-03-28T23:30:00Z"),
    ]);
    await rows(page).first().waitFor();
    assert.equal(await page.locator(".rule-table__row .rule-table__date").innerText(), "2026-03-28");

    const reading = page.getByRole("textbox", { name: "Reading", exact: true });
    const display = page.getByRole("textbox", { name: "Display", exact: true });
    const add = page.getByRole("button", { name: "Add", exact: true });
    assert.equal(await reading.getAttribute("placeholder"), "Reading (e.g., tam berly)");
    assert.equal(await display.getAttribute("placeholder"), "Display (e.g., Tamberly)");
    await reading.fill("  くらうど ");
    await display.fill("   ");
    assert.equal(await add.isDisabled(), true);
    await display.press("Enter");
    await display.fill(" Cloud ");
    await display.press("Enter");
    await rows(page).nth(1).waitFor();
    assert.deepEqual(await rowTexts(page), [["たんばりー", "Tamberly"], ["くらうど", "Cloud"]]);
    assert.deepEqual([await reading.inputValue(), await display.inputValue()], ["", ""]);

    // The core refuses a reading over 256 characters: both fields keep what was typed and the
    // core's reason shows under them until the next edit.
    const tooLong = "あ".repeat(257);
    await reading.fill(tooLong);
    await display.fill("long");
    await add.click();
    const reason = page.getByRole("alert");
    await reason.waitFor();
    assert.equal(await reason.innerText(), "Failed to add: 読みは256文字以内で入力してください");
    assert.deepEqual([await reading.inputValue(), await display.inputValue()], [tooLong, "long"]);
    assert.deepEqual(
      (await calls("add_dictionary_entry")).map((call) => call.args),
      [{ reading: "くらうど", display: "Cloud" }, { reading: tooLong, display: "long" }],
    );
    assert.equal(await rows(page).count(), 2);
    assert.deepEqual(problems, ["Dictionary entry add failed: 読みは256文字以内で入力してください"]);
    await reading.fill("ながい");
    await reason.waitFor({ state: "detached" });
    await add.click();
    await rows(page).nth(2).waitFor();
    assert.deepEqual((await rowTexts(page)).at(-1), ["ながい", "long"]);
    assert.deepEqual([await reading.inputValue(), await display.inputValue()], ["", ""]);

    const first = rows(page).first();
    await first.hover();
    await first.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Delete this dictionary entry?").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await first.hover();
    await first.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("delete_dictionary_entry").length === 1);
    assert.deepEqual((await calls("delete_dictionary_entry"))[0].args, { id: "late" });
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=dictionary-row]").length === 2);
    await page.close();
  });

  it("imports in the mode the question gives: OK overwrites, Cancel skips, Escape imports nothing", async () => {
    const { page, calls, problems } = await openDictionary([
      entry("a", "たんばりー", "Tamberly", "2026-01-01T00:00:00Z"),
      entry("b", "くらうど", "Cloud", "2026-01-02T00:00:00Z"),
    ]);
    await rows(page).nth(1).waitFor();
    const file = "\uFEFFreading,display\r\nたんばりー,TAMBERLY\r\n\r\nしんき,New, Inc.\r\n";
    const content = "reading,display\r\nたんばりー,TAMBERLY\r\n\r\nしんき,New, Inc.\r\n";

    await pickFile(page, file);
    const question = page.getByRole("alertdialog");
    await question.waitFor();
    assert.equal(
      await question.locator(".dialog-message").innerText(),
      "Overwrite entries with duplicate readings?\n\nOK = Overwrite / Cancel = Skip",
    );
    assert.equal(await question.locator(".dialog-warning").count(), 0);
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "detached" });

    // The same file again: the chooser was emptied, so picking it fires again.
    await pickFile(page, file);
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("import_dictionary_csv").length === 1);
    await rows(page).nth(2).waitFor();
    assert.deepEqual(await rowTexts(page), [
      ["たんばりー", "Tamberly"],
      ["くらうど", "Cloud"],
      ["しんき", "New, Inc."],
    ]);

    await pickFile(page, file);
    await page.getByRole("button", { name: "OK" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("import_dictionary_csv").length === 2);
    await page.getByText("TAMBERLY", { exact: true }).waitFor();
    assert.deepEqual(
      (await calls("import_dictionary_csv")).map((call) => call.args),
      [
        { csvContent: content, mode: "skip" },
        { csvContent: content, mode: "overwrite" },
      ],
    );
    assert.deepEqual((await rowTexts(page)).map(([reading]) => reading).sort(), ["くらうど", "しんき", "たんばりー"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("exports the core's CSV text with its byte-order mark, and deletes all after confirmation", async () => {
    const { page, calls, problems } = await openDictionary([
      entry("a", "a,b", 'say "hi"', "2026-01-01T00:00:00Z"),
      entry("b", "くらうど", "Cloud", "2026-01-02T00:00:00Z"),
    ]);
    await rows(page).nth(1).waitFor();
    await page.getByRole("button", { name: "Export" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("save_text_file").length === 1);
    assert.deepEqual((await calls("save_text_file"))[0].args, {
      defaultName: "Tamberly_dictionary.csv",
      content: '\uFEFFreading,display\n"a,b","say ""hi"""\nくらうど,Cloud\n',
      filterName: "CSV",
      filterExtensions: ["csv"],
    });

    await page.getByRole("button", { name: "Delete All" }).click();
    await page.getByText("Delete all dictionary entries? This action cannot be undone.").waitFor();
    await page.getByRole("button", { name: "OK" }).click();
    await page.getByText("No dictionary entries").waitFor();
    assert.equal((await calls("clear_dictionary")).length, 1);
    assert.equal(await page.getByRole("button", { name: "Export" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Delete All" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Import" }).isDisabled(), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
