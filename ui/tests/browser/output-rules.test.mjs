// The text formatting page in Chromium with the fake core.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

const core = {
  settings: { language: "en", outputRulesEnabled: true, outputRulesMode: "online", outputRulesModel: "gpt-4.1-mini" },
  apiKeys: { openAi: true },
  rules: [{ id: "late", content: "Keep it short", sortOrder: 1, createdAt: "2026-03-28T23:30:00Z" }],
};

describe("text formatting page in Chromium", () => {
  const chromium = useChromium();

  async function openRules(options = core) {
    const opened = await chromium.open({ core: options });
    await opened.page.getByRole("button", { name: "Text Formatting", exact: true }).click();
    await opened.page.getByText("Common Rules").waitFor();
    return opened;
  }

  const rowTexts = (page) => page.locator(".rule-table__row .rule-table__text").allInnerTexts();

  it("imports a CR LF file line by line, skipping blank and refused lines, and exports the list", async () => {
    const { page, calls } = await openRules();
    await page.locator(".rule-table__row").first().waitFor();
    assert.equal(await page.locator(".rule-table__date").nth(1).innerText(), "2026-03-28");

    const tooLong = "x".repeat(1001);
    const text = `\uFEFFUse "polite", form\r\n\r\n   \r\n${tooLong}\r\n${"語".repeat(1000)}\r\n`;
    await page.getByTestId("rules-file").setInputFiles({ name: "rules.csv", mimeType: "text/csv", buffer: Buffer.from(text) });
    await page.waitForFunction(() => window.__fakeCore.callsOf("add_rule").length === 3);
    await page.locator(".rule-table__row").nth(2).waitFor();
    assert.deepEqual(await rowTexts(page), ["Keep it short", 'Use "polite", form', "語".repeat(1000)]);
    assert.deepEqual(
      (await calls("add_rule")).map((call) => call.args.content.length),
      ['Use "polite", form'.length, 1001, 1000],
    );

    await page.getByRole("button", { name: "Export" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("save_text_file").length === 1);
    assert.deepEqual((await calls("save_text_file"))[0].args, {
      defaultName: "Tamberly_rules.csv",
      content: `Keep it short\nUse "polite", form\n${"語".repeat(1000)}`,
      filterName: "CSV",
      filterExtensions: ["csv"],
    });
    await page.close();
  });

  it("adds a trimmed rule, deletes one and all only after confirmation, then shows the empty state", async () => {
    const { page, calls, problems } = await openRules();
    const input = page.getByPlaceholder("e.g., Add proper punctuation");
    await input.fill("   ");
    assert.equal(await page.getByRole("button", { name: "Add", exact: true }).isDisabled(), true);
    await input.fill("  Add commas  ");
    await input.press("Enter");
    await page.getByText("Add commas").waitFor();
    assert.equal(await input.inputValue(), "");
    assert.deepEqual((await calls("add_rule")).map((call) => call.args.content), ["Add commas"]);

    const first = page.locator(".rule-table__row").first();
    await first.hover();
    await first.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Delete this rule?").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    assert.equal((await calls("delete_rule")).length, 0);
    await first.hover();
    await first.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("delete_rule").length === 1);
    assert.deepEqual((await calls("delete_rule"))[0].args, { id: "late" });

    await page.getByRole("button", { name: "Delete All" }).click();
    await page.getByText("Delete all rules? This action cannot be undone.").waitFor();
    await page.getByRole("button", { name: "OK" }).click();
    await page.getByText("No common rules added yet").waitFor();
    await page.getByText("例: 「句読点を正しく付ける」「敬語に統一する」").waitFor();
    assert.equal(await page.getByRole("button", { name: "Export" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: "Delete All" }).isDisabled(), true);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("while off, takes no input in the rule block but the switch stores format_enabled", async () => {
    const { page, calls } = await openRules({ ...core, settings: { ...core.settings, outputRulesEnabled: false } });
    await page.getByText("Text formatting is disabled").waitFor();
    const block = page.getByTestId("rules-block");
    assert.equal(await block.evaluate((element) => getComputedStyle(element).pointerEvents), "none");
    await page.getByRole("switch", { name: "Enable auto-formatting" }).click();
    await page.getByText("Online model: gpt-4.1-mini").waitFor();
    assert.deepEqual((await calls("update_setting")).map((call) => call.args), [{ key: "format_enabled", value: "true" }]);
    await page.close();
  });
});
