// The whole interface in the real program, first in Japanese, then - after a restart with the
// language changed on the General page - in English: every page of the sidebar renders, a
// dictation made with the hotkey runs through the widget's phases into the history, a widget hidden
// from the tray comes back when the General page asks for it, and what the General page changed
// survives the restart. The program runs in fresh data folders against a fake
// transcription service on 127.0.0.1; the hotkey is pressed with xdotool and the speech is played
// into the test desktop's virtual microphone. Screenshots of the pages go to build/e2e-screenshots.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { buildDir, requireTestDesktop, startProgram, switchToWindow, toolCommand } from "./support.mjs";

requireTestDesktop();

const API_KEY = "sk-e2e-0123456789abcdefghijklmnop";
const TOGGLE_HOTKEY = "ctrl+shift+space"; // the default toggle binding
// Long enough to see the processing phase however fast the machine is.
const ANSWER_DELAY_MS = 1500;
// Generous: the program starts two web views, and the machine may be busy.
const START_MS = 60_000;
const STEP_MS = 30_000;

const SIDEBAR = {
  ja: {
    general: "一般",
    aiEngine: "AIモデル",
    audio: "音声入力",
    translation: "翻訳",
    outputRules: "テキスト整形",
    appCategory: "アプリ別設定",
    dictionary: "辞書",
    history: "履歴",
  },
  en: {
    general: "General",
    aiEngine: "AI Models",
    audio: "Audio Input",
    translation: "Translation",
    outputRules: "Text Formatting",
    appCategory: "Per-App Settings",
    dictionary: "Dictionary",
    history: "History",
  },
};
const DICTATED = { ja: "こんにちは、音声入力のテストです。", en: "Hello, this is a dictation test." };
const SOUND_EFFECTS = { ja: "効果音", en: "Sound effects" };
const DISPLAY_LANGUAGE = { ja: "表示言語", en: "Display Language" };

const home = mkdtempSync(join(tmpdir(), "tamberly-e2e-"));
const dataDir = join(home, "data", "tamberly");
const screenshots = join(buildDir, "e2e-screenshots");
const speechWav = join(home, "speech.wav");

// The fake transcription service: answers each upload, after a pause, with the next text queued.
const answers = [];
const uploads = [];
const service = createServer((request, response) => {
  let size = 0;
  request.on("data", (chunk) => (size += chunk.length));
  request.on("end", () => {
    if (request.method !== "POST" || request.url !== "/v1/audio/transcriptions") {
      response.writeHead(404).end();
      return;
    }
    uploads.push({ size, authorization: request.headers.authorization });
    const text = answers.shift() ?? "";
    setTimeout(() => {
      response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ text }));
    }, ANSWER_DELAY_MS);
  });
});

// One command through tamberly-cmd on the program's data folder; the answer's value.
function command(name, args = {}) {
  const envelope = toolCommand(dataDir, name, args);
  assert.ok(envelope.ok, `${name}: ${JSON.stringify(envelope)}`);
  return envelope.value;
}

function programEnvironment() {
  return {
    ...process.env,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    TAMBERLY_OPENAI_BASE_URL: `http://127.0.0.1:${service.address().port}`,
  };
}

// The main window's page, once its sidebar is there.
async function openMainWindow(driver) {
  await switchToWindow(driver, "main");
  await driver.wait(until.elementLocated(By.css(".sidebar__tab")), START_MS);
}

async function openTab(driver, id) {
  await switchToWindow(driver, "main");
  const tab = await driver.findElement(By.css(`.sidebar__tab[data-tab=${id}]`));
  await tab.click();
  await driver.wait(async () => (await tab.getAttribute("aria-current")) === "page", STEP_MS);
  // The page replaces the previous one in the same update; its content follows once the core has
  // answered (until then it shows a loading text).
  await driver.wait(
    () =>
      driver.executeScript(`
        const page = document.querySelector(".settings-window__page");
        return page?.querySelector("h1") != null && page.querySelector(".animate-pulse") == null;
      `),
    STEP_MS,
    `the page ${id} shows its content`,
  );
}

// Returns once what the page shows is on the screen: every transition and animation that ends has
// ended (the sidebar moves its mark to the new tab), the fonts are loaded, and the web view has drawn
// two frames since.
async function waitUntilDrawn(driver) {
  await driver.executeAsyncScript(`
    const done = arguments[0];
    const ending = document
      .getAnimations()
      .filter((animation) => Number.isFinite(animation.effect?.getComputedTiming().endTime ?? Infinity));
    Promise.all([document.fonts.ready, ...ending.map((animation) => animation.finished.catch(() => undefined))])
      .then(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
      .then(() => done(), (error) => done(String(error)));
  `);
}

// Picks `value` in the select box `selector` and announces the change as the browser does for a
// user's choice (WebKitWebDriver refuses clicks on the options of a select further down a page).
async function choose(driver, selector, value) {
  const select = await driver.findElement(By.css(selector));
  await driver.executeScript(
    `const [select, value] = arguments;
     select.scrollIntoView({ block: "center" });
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    select,
    value,
  );
}

// Records, inside the widget's page, every display state its bar takes from now on.
async function recordWidgetStates(driver) {
  await switchToWindow(driver, "widget");
  await driver.executeScript(`
    const states = (window.__widgetStates = []);
    const note = () => {
      const state = document.querySelector("[data-testid=widget-bar]")?.dataset.state;
      if (state && states[states.length - 1] !== state) states.push(state);
    };
    note();
    window.__widgetObserver?.disconnect();
    window.__widgetObserver = new MutationObserver(note);
    window.__widgetObserver.observe(document.body, { subtree: true, childList: true, attributes: true });
  `);
}

const widgetStates = (driver) => driver.executeScript("return window.__widgetStates");
const widgetState = (driver) =>
  driver.executeScript('return document.querySelector("[data-testid=widget-bar]")?.dataset.state');

// Presses the hotkey, speaks into the microphone, presses it again, and follows the widget from
// recording to the text and back to idle.
async function dictate(driver, language) {
  answers.push(DICTATED[language]);
  const uploadsBefore = uploads.length;
  await recordWidgetStates(driver);
  assert.equal(await widgetState(driver), "idle");

  execFileSync("xdotool", ["key", TOGGLE_HOTKEY]);
  await driver.wait(async () => (await widgetState(driver)) === "recording", STEP_MS, "the widget shows recording");
  const recording = await driver.executeAsyncScript(
    "const done = arguments[0]; window.__host.invoke('get_recording_state').then(done, (e) => done(String(e)));",
  );
  assert.equal(recording, "recording", "the widget shows recording while the core records");
  execFileSync("paplay", ["--device=micfeed", speechWav]);
  assert.equal(await widgetState(driver), "recording", "still recording after the speech");
  execFileSync("xdotool", ["key", TOGGLE_HOTKEY]);

  const result = await driver.wait(until.elementLocated(By.css("[data-testid=widget-result]")), STEP_MS);
  assert.equal(await result.getAttribute("textContent"), DICTATED[language]);
  // The text shows for ten seconds, then the bar is idle again.
  await driver.wait(async () => (await widgetState(driver)) === "idle", STEP_MS, "the widget returns to idle");
  assert.deepEqual(await widgetStates(driver), ["idle", "recording", "processing", "complete", "idle"]);
  assert.equal(uploads.length, uploadsBefore + 1);
  assert.equal(uploads.at(-1).authorization, `Bearer ${API_KEY}`);

  // Kept in the history, newest first, as the History page reads it.
  const history = await driver.executeAsyncScript(
    "const done = arguments[0]; window.__host.invoke('get_history', { offset: 0, limit: 20 }).then(done, (e) => done(String(e)));",
  );
  assert.equal(history.totalCount, uploads.length, JSON.stringify(history));
  assert.equal(history.entries[0].outputText, DICTATED[language]);
  assert.equal(history.entries[0].transcriptionMode, "online");

  // ...and the History page lists it first (another tab first, so the page loads afresh).
  await openTab(driver, "general");
  await openTab(driver, "history");
  const firstRow = await driver.wait(until.elementLocated(By.css("[data-testid=history-row]")), STEP_MS);
  assert.ok((await firstRow.getAttribute("textContent")).includes(DICTATED[language]), "the History page shows it");
}

// Clicks the item labelled `label` of the program's tray menu, as a tray host would: through the
// menu it exports on the test desktop's private session bus.
function clickTrayItem(label) {
  const gdbus = (...args) =>
    execFileSync("gdbus", ["call", "--session", ...args], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  const bus = ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"];
  const names = gdbus(...bus, "--method", "org.freedesktop.DBus.ListNames").match(/':[0-9.]+'/g) ?? [];
  const menu = ["--object-path", "/org/ayatana/NotificationItem/main_tray/Menu"];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    let layout;
    try {
      layout = gdbus("--dest", name, ...menu, "--method", "com.canonical.dbusmenu.GetLayout", "0", "--", "-1", "@as []");
    } catch {
      continue; // not the connection that serves the menu
    }
    const item = layout.match(new RegExp(`<\\((\\d+), \\{[^}]*'label': <'${label}'>`));
    assert.ok(item, `no tray item "${label}" in ${layout}`);
    gdbus("--dest", name, ...menu, "--method", "com.canonical.dbusmenu.Event", item[1], "clicked", "<0>", "0");
    return;
  }
  assert.fail("the program exports no tray menu");
}

before(async () => {
  mkdirSync(screenshots, { recursive: true });
  await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
  execFileSync("espeak-ng", ["-v", "en", "-w", speechWav, "hello, this is a dictation test for the microphone"]);
  // A new user's set-up: the key (kept in the keyring), online recognition, stopping by hand.
  command("set_api_key", { key: API_KEY });
  command("update_setting", { key: "transcription_mode", value: '"online"' });
  command("update_setting", { key: "silence_auto_stop", value: "false" });
});

after(async () => {
  try {
    command("delete_api_key"); // the keyring is shared with other tests
  } finally {
    service.close();
    rmSync(home, { recursive: true, force: true });
  }
});

for (const language of ["ja", "en"]) {
  describe(`the program in ${language === "ja" ? "Japanese" : "English"}`, () => {
    let program;
    let driver;

    before(async () => {
      program = await startProgram({ env: programEnvironment() });
      driver = program.driver;
      await openMainWindow(driver);
    });

    after(async () => {
      await program?.stop();
    });

    if (language === "en") {
      it("keeps what the General page changed before the restart", async () => {
        await openTab(driver, "general");
        const select = await driver.findElement(By.css(`select[aria-label="${DISPLAY_LANGUAGE.en}"]`));
        assert.equal(await select.getAttribute("value"), "en");
        const sound = await driver.findElement(By.css(`[role=switch][aria-label="${SOUND_EFFECTS.en}"]`));
        assert.equal(await sound.getAttribute("aria-checked"), "false");
      });
    }

    it("renders every page of the sidebar without the error screen", async () => {
      // The page starts in the web view's language and takes the stored one once the settings arrive.
      const expected = Object.values(SIDEBAR[language]);
      let labels = [];
      const sidebarLabels = async () => {
        const tabs = await driver.findElements(By.css(".sidebar__tab"));
        labels = await Promise.all(tabs.map((tab) => tab.getText()));
        return labels.join() === expected.join();
      };
      await driver.wait(sidebarLabels, STEP_MS).catch(() => {});
      assert.deepEqual(labels, expected);
      for (const id of Object.keys(SIDEBAR[language])) {
        await openTab(driver, id);
        assert.deepEqual(await driver.findElements(By.css(".error-fallback")), [], `page ${id}`);
        await waitUntilDrawn(driver);
        const png = await driver.takeScreenshot();
        writeFileSync(join(screenshots, `${language}-${id}.png`), Buffer.from(png, "base64"));
      }
    });

    it("shows the phases of a dictation made with the hotkey in the widget and keeps it in the history", async () => {
      await dictate(driver, language);
    });

    if (language === "ja") {
      it("shows the widget again when it was hidden from the tray and the General page asks for it", async () => {
        const widgetVisibility = async () => {
          await switchToWindow(driver, "widget");
          return driver.executeScript("return document.visibilityState");
        };
        assert.equal(await widgetVisibility(), "visible");
        // The tray's widget item hides the window and stores the preset "hidden" by itself.
        clickTrayItem("ウィジェット表示");
        await driver.wait(async () => (await widgetVisibility()) === "hidden", STEP_MS, "the tray hides the widget");

        await openTab(driver, "general");
        const presets = 'select:has(option[value="recording_only"])';
        await driver.wait(
          async () => (await driver.findElement(By.css(presets)).getAttribute("value")) === "hidden",
          STEP_MS,
          "the General page shows the stored preset",
        );
        await choose(driver, presets, "always");
        await driver.wait(async () => (await widgetVisibility()) === "visible", STEP_MS, "the widget is shown again");
      });

      it("changes the language and a switch on the General page", async () => {
        await openTab(driver, "general");
        const sound = await driver.findElement(By.css(`[role=switch][aria-label="${SOUND_EFFECTS.ja}"]`));
        assert.equal(await sound.getAttribute("aria-checked"), "true");
        await sound.click();
        await driver.wait(async () => (await sound.getAttribute("aria-checked")) === "false", STEP_MS);
        await choose(driver, `select[aria-label="${DISPLAY_LANGUAGE.ja}"]`, "en");
        // The page follows the new language at once.
        await driver.wait(
          until.elementLocated(By.css(`select[aria-label="${DISPLAY_LANGUAGE.en}"]`)),
          STEP_MS,
          "the page switches to English",
        );
      });
    }
  });
}
