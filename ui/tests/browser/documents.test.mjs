// The legal links, the document viewer and the update banner in Chromium with the fake core.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

const licence = "TAMBERLY END-USER LICENSE AGREEMENT\n\n1. Grant.\n    Indented clause that keeps its spaces.";
const notices = [
  "# Third-Party Licenses",
  "",
  "| Package | License |",
  "| --- | --- |",
  "| [React](https://react.dev) | MIT |",
  "| SQLite | blessing |",
  "",
  "<b>raw</b>",
].join("\n");

describe("documents and update banner in Chromium", () => {
  const chromium = useChromium();

  async function openGeneral(core = {}) {
    const opened = await chromium.open({
      core: { licenseText: licence, thirdPartyLicenses: notices, ...core, settings: { language: "en" } },
    });
    await opened.page.getByText("General Settings").waitFor();
    return opened;
  }

  it("shows the licence as preformatted text and the notices' table from Markdown, fetching each anew", async () => {
    const { page, calls, problems, violations } = await openGeneral();
    const dialog = page.getByRole("dialog");

    await page.getByRole("button", { name: "License Agreement" }).click();
    await dialog.getByText("Terms and conditions for using this software").waitFor();
    const pre = dialog.locator("pre");
    assert.equal(await pre.innerText(), licence);
    assert.equal(await pre.evaluate((element) => getComputedStyle(element).whiteSpace), "pre-wrap");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Third-Party Licenses" }).click();
    await dialog.getByText("Open source libraries used in this software").waitFor();
    const table = dialog.locator("table");
    assert.deepEqual(await table.locator("th").allInnerTexts(), ["Package", "License"]);
    assert.deepEqual(await table.locator("td").allInnerTexts(), ["React", "MIT", "SQLite", "blessing"]);
    const header = await table.locator("th").first().evaluate((cell) => {
      const style = getComputedStyle(cell);
      return { border: style.borderTopWidth, background: style.backgroundColor };
    });
    assert.equal(header.border, "1px");
    assert.notEqual(header.background, "rgba(0, 0, 0, 0)");
    assert.equal(await dialog.locator("b").count(), 0);

    // A link opens the browser and leaves the dialog open.
    await table.getByRole("button", { name: "React" }).click();
    await page.waitForFunction(() => window.__fakeCore.state.openedUrls.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__fakeCore.state.openedUrls), ["https://react.dev"]);
    await dialog.locator("h1").click();
    assert.equal(await dialog.count(), 1);
    await page.mouse.click(5, 5);
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "License Agreement" }).click();
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await dialog.waitFor({ state: "detached" });
    assert.equal((await calls("get_license_text")).length, 2);
    assert.equal((await calls("get_third_party_licenses")).length, 1);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("reports a text that cannot be loaded with a toast and opens nothing; the privacy policy opens the browser", async () => {
    const { page, problems, toastShown } = await openGeneral({ failures: { get_third_party_licenses: "読み込めません" } });
    await page.getByRole("button", { name: "Third-Party Licenses" }).click();
    await toastShown("Failed to load license information");
    assert.equal(await page.getByRole("dialog").count(), 0);

    await page.getByRole("button", { name: "Privacy Policy" }).click();
    await page.waitForFunction(() => window.__fakeCore.state.openedUrls.length === 1);
    assert.match((await page.evaluate(() => window.__fakeCore.state.openedUrls))[0], /^https:\/\//);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("offers the latest ready update, hides it until the next one, and installs it on request", async () => {
    const { page, emit } = await openGeneral({ held: ["apply_update"], pendingUpdate: true });
    const banner = page.locator(".update-banner");
    await emit("update-ready", "1.2.0");
    await emit("update-ready", "1.3.0");
    await banner.getByText("A new version v1.3.0 is available").waitFor();

    await banner.getByRole("button", { name: "Later" }).click();
    await banner.waitFor({ state: "detached" });
    await emit("update-ready", "1.3.1");
    await banner.getByText("A new version v1.3.1 is available").waitFor();

    await banner.getByRole("button", { name: "Update now" }).click();
    const now = banner.getByRole("button", { name: "..." });
    await now.waitFor();
    assert.equal(await now.isDisabled(), true);
    assert.equal(await banner.getByRole("button", { name: "Later" }).isDisabled(), true);
    assert.equal(await now.evaluate((button) => getComputedStyle(button).opacity), "0.5");
    await page.evaluate(() => window.__fakeCore.release("apply_update"));
    await page.waitForFunction(() => window.__fakeCore.state.update.installed);
    assert.equal((await page.evaluate(() => window.__fakeCore.callsOf("apply_update"))).length, 1);
    await page.close();
  });

  it("shows a failed install and lets the user try again", async () => {
    const { page, emit, problems, toastShown } = await openGeneral();
    const banner = page.locator(".update-banner");
    await emit("update-ready", "2.0.0");
    await banner.getByRole("button", { name: "Update now" }).click();
    await toastShown("Update failed: 適用可能なアップデートがありません");
    await banner.getByRole("button", { name: "Update now" }).waitFor();
    assert.equal(await banner.getByRole("button", { name: "Update now" }).isEnabled(), true);
    assert.equal(await banner.getByRole("button", { name: "Later" }).isEnabled(), true);
    assert.ok(problems.some((text) => text.startsWith("Update install failed:")), problems.join("\n"));
    await page.close();
  });

  it("never shows the banner in the widget window", async () => {
    const { page, emit } = await chromium.open({ hash: "#/widget" });
    await page.getByTestId("widget-bar").waitFor();
    await emit("update-ready", "1.3.0");
    // Events arrive in order: once the theme that follows has taken effect, the update has too.
    await emit("widget-theme-changed", "dark");
    await page.locator(".widget-theme-dark").first().waitFor();
    assert.equal(await page.locator(".update-banner").count(), 0);
    await page.close();
  });
});
