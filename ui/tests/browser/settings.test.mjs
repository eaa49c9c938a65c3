// The settings window in Chromium with the fake core: sidebar, page switching by the core's
// events, reloading on settings-changed.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

describe("settings window in Chromium", () => {
  const chromium = useChromium();

  const activeTab = (page) => page.locator("[aria-current=page]").getAttribute("data-tab");

  it("shows the eight pages and the version, and follows navigate-tab", async () => {
    const { page, emit, problems, violations } = await chromium.open({
      core: { settings: { language: "ja" } },
    });
    await page.getByText("v1.0.0").waitFor();
    assert.deepEqual(await page.locator(".sidebar__tab").allTextContents(), [
      "一般", "AIモデル", "音声入力", "翻訳", "テキスト整形", "アプリ別設定", "辞書", "履歴",
    ]);
    assert.equal(await activeTab(page), "general");

    await emit("navigate-tab", "history");
    await page.locator("h1", { hasText: "履歴" }).waitFor();
    assert.equal(await activeTab(page), "history");

    await emit("navigate-tab", "nosuch");
    await page.locator("h1", { hasText: "sidebar.nosuch" }).waitFor();
    await page.getByText("今後のアップデートで利用可能になります。").waitFor();
    assert.equal(await page.locator("[aria-current=page]").count(), 0);

    await page.getByRole("button", { name: "辞書" }).click();
    assert.equal(await activeTab(page), "dictionary");
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("reloads the settings on settings-changed and switches to the stored language", async () => {
    const { page, emit, calls, problems } = await chromium.open({
      core: { settings: { language: "ja" } },
    });
    await page.getByRole("button", { name: "一般" }).waitFor();
    assert.equal((await calls("get_settings")).length, 1);
    await page.evaluate(() => {
      window.__fakeCore.state.settings.language = "en";
    });
    await emit("settings-changed", "language");
    await page.getByRole("button", { name: "General" }).waitFor();
    assert.equal((await calls("get_settings")).length, 2);
    // The web view is English: the first load switched to Japanese, the reload back to English,
    // and the tray followed both times.
    assert.deepEqual(
      (await calls("update_tray_language")).map((call) => call.args.language),
      ["ja", "en"],
    );
    assert.deepEqual(problems, []);
    await page.close();
  });
});
