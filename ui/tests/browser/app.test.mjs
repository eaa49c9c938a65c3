// The built interface in Debian's Chromium, served with the program's content-security policy,
// with the fake core in place of the desktop shell's host.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

describe("interface in Chromium", () => {
  const chromium = useChromium();

  it("serves the settings window at / without breaking the policy", async () => {
    const { page, problems, violations } = await chromium.open({ core: { settings: { language: "en" } } });
    await page.getByText("v1.0.0").waitFor();
    assert.equal(await page.title(), "Tamberly");
    assert.equal(await page.locator("html").getAttribute("lang"), "en");
    // The style sheet came from the origin and applies under the policy.
    const display = await page.locator(".settings-window").evaluate((element) => getComputedStyle(element).display);
    assert.equal(display, "flex");
    // The toasts and the dialog draw their own styles: still nothing the policy refuses.
    await page.evaluate(() => window.__fakeCore.emit("settings-load-error", "broken"));
    await page.getByText("Failed to load settings: broken").waitFor();
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("serves the widget at #/widget on a transparent page", async () => {
    const { page, problems, violations } = await chromium.open({ hash: "#/widget" });
    await page.getByTestId("widget-root").waitFor({ state: "attached" });
    assert.equal(await page.locator(".sidebar").count(), 0);
    const backgrounds = await page.evaluate(() =>
      [document.documentElement, document.body].map((element) => getComputedStyle(element).backgroundColor),
    );
    assert.deepEqual(backgrounds, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("starts in the web view's language and then follows the stored one", async () => {
    const { page, problems } = await chromium.open({
      webViewLanguage: "ja-JP",
      core: { settings: { language: "en" }, held: ["get_settings"] },
    });
    await page.getByText("読み込み中...").waitFor();
    assert.equal(await page.locator("html").getAttribute("lang"), "ja");
    await page.evaluate(() => window.__fakeCore.release("get_settings"));
    await page.getByRole("button", { name: "General" }).waitFor();
    assert.equal(await page.locator("html").getAttribute("lang"), "en");
    const tray = await page.evaluate(() => window.__fakeCore.callsOf("update_tray_language"));
    assert.deepEqual(tray.map((call) => call.args), [{ language: "en" }]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
