// The widget page in Chromium with the fake core: real pointer input on the pill.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { tickUntil, useChromium } from "./support.mjs";

const errorTexts = Object.fromEntries(
  ["ja", "en"].map((language) => [
    language,
    JSON.parse(readFileSync(new URL(`../../src/i18n/${language}.json`, import.meta.url), "utf8")).widget.error,
  ]),
);

describe("widget in Chromium", () => {
  const chromium = useChromium();

  async function openWidget() {
    const opened = await chromium.open({ hash: "#/widget" });
    const bar = opened.page.getByTestId("widget-bar");
    await bar.waitFor();
    const box = await bar.boundingBox();
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const setRecordingState = (state) => opened.page.evaluate((value) => window.__fakeCore.setRecordingState(value), state);
    return { ...opened, bar, centre, setRecordingState };
  }

  it("toggles recording on a click and shows a dictation through to its text, then idle", async () => {
    const { page, bar, centre, calls, emit, setRecordingState, problems, violations } = await openWidget();
    await page.mouse.click(centre.x, centre.y);
    await page.waitForFunction(() => window.__fakeCore.callsOf("toggle_recording").length === 1);

    // From here the page's time moves only as the test says: the timer counts exactly the seconds
    // the test lets pass, however slowly the browser follows. (Stopping it jumps a minute ahead,
    // more than the step itself can take.) Each state arrives on a later turn of the clock.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    const shows = (locator, what) => tickUntil(page, () => locator.isVisible(), what);
    await setRecordingState("recording");
    await shows(page.getByTestId("widget-meter"), "the level meter");
    await emit("audio-level", 0.05);
    await page.clock.runFor(2000);
    const timer = page.getByTestId("widget-timer");
    await timer.filter({ hasText: /^0:0[2-9]$/ }).waitFor();
    assert.equal(await timer.textContent(), "0:02");
    await setRecordingState("processing");
    await shows(page.getByTestId("widget-dots"), "the processing dots");
    await emit("transcription-complete", "今日は晴れです");
    await setRecordingState("idle");
    await shows(page.getByText("今日は晴れです"), "the text");
    await page.clock.runFor(10_000);
    await shows(page.getByText("Tamberly"), "the idle bar");
    await page.clock.resume();
    assert.equal(await bar.getAttribute("data-state"), "idle");
    assert.equal((await calls("toggle_recording")).length, 1);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("loads only the entry script and style sheet; the settings code comes with the settings page alone", async () => {
    const assetsOf = (requests) => requests.filter((path) => path.startsWith("/assets/")).sort();
    const widget = await openWidget();
    assert.deepEqual(assetsOf(widget.requests), ["/assets/index.css", "/assets/index.js"]);
    assert.deepEqual(widget.problems, []);
    await widget.page.close();

    const settings = await chromium.open({});
    await settings.page.getByRole("navigation").waitFor();
    const settingsAssets = assetsOf(settings.requests);
    assert.ok(settingsAssets.includes("/assets/index.js"));
    assert.ok(settingsAssets.length > 2, `the settings page loads its own code: ${settingsAssets}`);
    assert.deepEqual(await settings.violations(), []);
    assert.deepEqual(settings.problems, []);
    await settings.page.close();
  });

  it("starts dragging after a 6 px move without toggling, and asks for the menu on a right click", async () => {
    const { page, centre, calls, problems } = await openWidget();
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x + 6, centre.y);
    await page.mouse.up();
    await page.mouse.click(centre.x, centre.y, { button: "right" });
    await page.waitForFunction(() => window.__fakeCore.callsOf("show_widget_context_menu").length === 1);
    assert.equal((await calls("plugin:window|start_dragging")).length, 1);
    assert.equal((await calls("toggle_recording")).length, 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("speaks the stored language, follows a change of it, and shows every error whole within the bar", async () => {
    // The web view is English; the stored language is Japanese.
    const { page, emit, problems, violations } = await chromium.open({
      hash: "#/widget",
      core: { settings: { language: "ja" } },
    });
    await page.waitForFunction(() => document.documentElement.lang === "ja");
    for (const language of ["ja", "en"]) {
      if (language === "en") {
        await page.evaluate(() => {
          window.__fakeCore.state.settings.language = "en";
        });
        await emit("settings-changed", "language");
        await page.waitForFunction(() => document.documentElement.lang === "en");
      }
      for (const [code, text] of Object.entries(errorTexts[language])) {
        await emit("transcription-error", code);
        // Measured in the same turn that finds the text: the error shows for 10 s only.
        const shown = await page.waitForFunction((expected) => {
          const element = document.querySelector("[data-testid=widget-error]");
          if (element?.textContent !== expected) return null;
          const pill = element.closest("[data-testid=widget-bar]");
          const outer = pill.getBoundingClientRect();
          const box = element.getBoundingClientRect();
          return {
            whole: element.scrollHeight <= element.clientHeight && element.scrollWidth <= element.clientWidth,
            inside: box.top >= outer.top && box.bottom <= outer.bottom && box.right <= outer.right,
            // Layout sizes: the window's enter animation scales the drawn box for a moment.
            pill: [pill.offsetWidth, pill.offsetHeight],
            title: pill.title,
          };
        }, text);
        assert.deepEqual(
          await shown.jsonValue(),
          { whole: true, inside: true, pill: [200, 30], title: text },
          `${language} ${code}: ${text}`,
        );
      }
    }
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
