// The translation page in Chromium with the fake core.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

const onlineCore = (settings, apiKeys = { openAi: true, gemini: true }) => ({
  settings: { language: "en", translationEnabled: true, translationMode: "online", ...settings },
  apiKeys,
});

describe("translation page in Chromium", () => {
  const chromium = useChromium();

  async function openTranslation(core) {
    const opened = await chromium.open({ core });
    await opened.page.getByRole("button", { name: "Translation", exact: true }).click();
    await opened.page.getByText("Translation Settings").waitFor();
    return opened;
  }

  const storedPrompts = async (calls) =>
    (await calls("update_setting")).filter((call) => call.args.key === "translation_prompts").map((call) => call.args.value);

  it("adds trimmed rules as a JSON list, keeps duplicates, and deletes the clicked one after confirmation", async () => {
    const { page, calls, problems, violations } = await openTranslation(onlineCore({ translationPrompts: '["Keep names"]' }));
    const input = page.getByPlaceholder("Enter translation rule...");
    const add = page.getByRole("button", { name: "Add", exact: true });

    await input.fill("   ");
    assert.equal(await add.isDisabled(), true);
    await input.press("Enter");

    await input.fill("  Use polite form  ");
    await add.click();
    assert.equal(await input.inputValue(), "");
    await page.getByText("2 rules").waitFor();
    await input.fill("Keep names");
    await input.press("Enter");
    await page.getByText("3 rules").waitFor();
    assert.deepEqual(await storedPrompts(calls), [
      '["Keep names","Use polite form"]',
      '["Keep names","Use polite form","Keep names"]',
    ]);

    const rows = page.locator(".rule-table__row");
    await rows.nth(2).hover();
    await rows.nth(2).getByRole("button", { name: "Delete" }).click();
    await page.getByText("Delete this rule?").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    assert.equal((await storedPrompts(calls)).length, 2);

    await rows.nth(0).hover();
    await rows.nth(0).getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await page.getByText("2 rules").waitFor();
    assert.equal((await storedPrompts(calls)).at(-1), '["Use polite form","Keep names"]');
    assert.deepEqual(await rows.allInnerTexts(), ["Use polite form", "Keep names"]);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  for (const [name, stored, notice] of [
    ["an empty list", "[]", false],
    ["a JSON object", '{"a":"b"}', true],
    ["a list holding no strings", "[1,2]", true],
    ["text that is no JSON", "not json", true],
  ]) {
    it(`shows ${name} as no rules${notice ? " with a notice" : ""}, and an add replaces it`, async () => {
      const { page, calls } = await openTranslation(onlineCore({ translationPrompts: stored }));
      await page.getByText("No rules registered").waitFor();
      await page.getByText("0 rules").waitFor();
      const unreadable = page.getByText("The stored translation rules could not be read.", { exact: false });
      assert.equal(await unreadable.count(), notice ? 1 : 0);
      await page.getByPlaceholder("Enter translation rule...").fill("First");
      await page.keyboard.press("Enter");
      await page.getByText("1 rules").waitFor();
      assert.deepEqual(await storedPrompts(calls), ['["First"]']);
      await page.close();
    });
  }

  for (const [name, core, tone, text] of [
    ["off", onlineCore({ translationEnabled: false }), "info", "Translation is disabled"],
    ["offline", onlineCore({ translationMode: "offline", offlineTranslationModel: "gemma" }), "info", "Offline model: gemma"],
    [
      "a Gemini model without the Gemini key",
      onlineCore({ onlineTranslationModel: "gemini-2.5-flash" }, { openAi: true, gemini: false }),
      "warning",
      "API key is not configured (set it in AI Models settings)",
    ],
    [
      "an OpenAI model with its key",
      onlineCore({ onlineTranslationModel: "gpt-4.1-mini" }, { openAi: true, gemini: false }),
      "info",
      "Online model: gpt-4.1-mini",
    ],
    [
      "an unknown mode, as online",
      onlineCore({ translationMode: "cloud", onlineTranslationModel: "gpt-4.1-mini" }, { openAi: true }),
      "info",
      "Online model: gpt-4.1-mini",
    ],
  ]) {
    it(`shows the status line for ${name}`, async () => {
      const { page } = await openTranslation(core);
      await page.locator(`.status-notice--${tone}`, { hasText: text }).waitFor();
      await page.close();
    });
  }

  it("while off, takes no input below the switch, and stores the switch and the output language", async () => {
    const { page, calls } = await openTranslation(onlineCore({ translationEnabled: false, translationPrompts: '["A"]' }));
    const dependent = page.getByTestId("translation-dependent");
    assert.equal(await dependent.evaluate((element) => getComputedStyle(element).pointerEvents), "none");
    await page.getByPlaceholder("Enter translation rule...").click({ trial: true, timeout: 300 }).then(
      () => assert.fail("the rule input took a click while translation is off"),
      () => undefined,
    );

    await page.getByRole("switch", { name: "Translation" }).click();
    await page.getByText("Online model:", { exact: false }).waitFor();
    assert.equal(await dependent.evaluate((element) => getComputedStyle(element).pointerEvents), "auto");
    await page.getByRole("combobox", { name: "Output language" }).selectOption("ko");
    await page.waitForFunction(() => window.__fakeCore.state.settings.outputLanguage === "ko");
    const keys = (await calls("update_setting")).map((call) => [call.args.key, call.args.value]);
    assert.deepEqual(keys, [
      ["translation_enabled", "true"],
      ["output_language", '"ko"'],
    ]);
    assert.deepEqual(
      await page.getByRole("combobox", { name: "Output language" }).locator("option").allInnerTexts(),
      ["Japanese", "English", "Chinese", "Korean", "French", "Italian", "German", "Spanish", "Portuguese"],
    );
    await page.close();
  });
});
