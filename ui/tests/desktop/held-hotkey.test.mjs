// Hotkeys of the real program while another X client holds some combinations: a change to a held
// combination is refused with the reason and the old binding keeps working, and the Audio page says
// which binding does nothing. Another program's grabs come from build/tests/tools/key_holder; the
// program runs in fresh data folders. Needs the test desktop (scripts/test-env.sh).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { buildDir, requireTestDesktop, startProgram, switchToWindow } from "./support.mjs";

requireTestDesktop();

// Generous: the program starts two web views, and the machine may be busy.
const START_MS = 60_000;
const STEP_MS = 30_000;
// The push-to-talk default, and a combination the test asks the toggle binding to take.
const HELD = ["ctrl+shift+a", "ctrl+alt+q"];
const TOGGLE_HOTKEY = "ctrl+shift+space"; // the default toggle binding
const HELD_ELSEWHERE = "このキーの組み合わせは他のアプリケーションが使用しています";
const NOT_WORKING =
  "動作していません: このキーの組み合わせを登録できません。他のアプリケーションが使用しているか、キーボードにないキーが含まれています。";

// Starts key_holder on `combinations`; resolves once the X server has its grabs.
function holdKeys(combinations) {
  const tool = process.env.TAMBERLY_KEY_HOLDER ?? join(buildDir, "tests", "tools", "key_holder");
  const holder = spawn(tool, combinations, {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const exited = new Promise((resolve) => holder.once("exit", resolve));
  const held = new Promise((resolve, reject) => {
    let output = "";
    holder.stdout.on("data", (chunk) => {
      output += chunk;
      if (output.includes("held\n")) resolve();
    });
    exited.then((code) => reject(new Error(`key_holder ended (${code}) before it held ${combinations}`)));
  });
  return held.then(() => ({
    release: () => {
      holder.stdin.end();
      return exited;
    },
  }));
}

function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1];" +
      "window.__host.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));",
    name,
    args,
  );
}

describe("hotkeys another program holds", () => {
  const home = mkdtempSync(join(tmpdir(), "tamberly-held-hotkey-"));
  let holder;
  let program;
  let driver;

  before(async () => {
    holder = await holdKeys(HELD);
    program = await startProgram({
      env: { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config") },
    });
    driver = program.driver;
    await switchToWindow(driver, "main");
    await driver.wait(until.elementLocated(By.css(".sidebar__tab")), START_MS);
  });

  after(async () => {
    await program?.stop();
    await holder?.release();
    // Whatever happened, leave no key held for the next test.
    execFileSync("xdotool", ["keyup", "ctrl", "shift", "alt", "space", "a", "q"]);
    rmSync(home, { recursive: true, force: true });
  });

  it("refuses a held combination with the reason, and the old binding keeps working", async () => {
    const answer = await invoke(driver, "change_hotkey_binding", { id: "toggle", key: "KeyQ", modifiers: ["Ctrl", "Alt"] });
    assert.deepEqual(answer, { value: { success: false, binding: null, error: HELD_ELSEWHERE } });
    assert.deepEqual((await invoke(driver, "get_hotkey_bindings")).value.toggle, { key: "Space", modifiers: ["Ctrl", "Shift"] });

    // The press reaches the dictation, which (with no API key in these fresh folders) tells the
    // interface why it cannot start.
    await driver.executeScript(`
      window.__dictationErrors = [];
      window.__listening = window.__host.listen("transcription-error", (event) => window.__dictationErrors.push(event.payload));
    `);
    await driver.executeAsyncScript("const done = arguments[0]; window.__listening.then(() => done());");
    execFileSync("xdotool", ["key", TOGGLE_HOTKEY]);
    await driver.wait(
      async () => (await driver.executeScript("return window.__dictationErrors.length")) > 0,
      STEP_MS,
      "the toggle hotkey starts a dictation",
    );
    assert.deepEqual(await driver.executeScript("return window.__dictationErrors"), ["api_error"]);
  });

  it("shows on the Audio page that push-to-talk does nothing, and why", async () => {
    const tab = await driver.findElement(By.css(".sidebar__tab[data-tab=audio]"));
    await tab.click();
    await driver.wait(until.elementLocated(By.css("[data-binding-id=ptt]")), STEP_MS);
    const problem = await driver.wait(until.elementLocated(By.css(".hotkey-problem")), STEP_MS);
    assert.equal(await problem.getText(), NOT_WORKING);
    const placement = await driver.executeScript(`
      const problems = [...document.querySelectorAll(".hotkey-problem")];
      const ptt = document.querySelector("[data-binding-id=ptt]");
      return { count: problems.length, afterPtt: Boolean(ptt.compareDocumentPosition(problems[0]) & Node.DOCUMENT_POSITION_FOLLOWING) };
    `);
    assert.deepEqual(placement, { count: 1, afterPtt: true });
  });
});
