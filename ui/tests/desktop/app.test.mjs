// End-to-end test of the real program: WebKitWebDriver starts build/tamberly with automation
// allowed, and selenium-webdriver drives its main window. Needs the test desktop
// (scripts/test-env.sh); elsewhere it reports itself skipped (exit status 77).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { By, until } from "selenium-webdriver";
import { requireTestDesktop, startProgram, switchToWindow } from "./support.mjs";

requireTestDesktop();

describe("tamberly under WebDriver", () => {
  let program;
  let driver;

  before(async () => {
    program = await startProgram();
    driver = program.driver;
  });

  after(async () => {
    await program?.stop();
  });

  it("shows the version fetched through the command channel", async () => {
    // The page comes up in a few seconds; the limit only ends a start that hangs on a busy machine.
    const version = await driver.wait(until.elementLocated(By.css("[data-testid=app-version]")), 120_000);
    await driver.wait(until.elementTextIs(version, "v1.0.0"), 120_000);
    assert.equal(await driver.getTitle(), "Tamberly");
    assert.equal(await driver.executeAsyncScript("arguments[0](window.__host.invoke('get_app_version'))"), "1.0.0");
  });

  it("rejects an unknown command with the plain error text", async () => {
    const error = await driver.executeAsyncScript(
      "const done = arguments[0]; window.__host.invoke('Get_app_version', {}).then(() => done('resolved'), done);",
    );
    assert.equal(error, "Command Get_app_version not found");
  });

  it("blocks an inline script and an inline style element", async () => {
    // Answers once the page has reported both violations (their events come on a later task).
    const outcome = await driver.executeAsyncScript(`
      const done = arguments[0];
      const violations = [];
      const report = () => done({
        scriptRan: window.__inlineScriptRan === true,
        background: getComputedStyle(document.body).backgroundColor,
        sheetApplied: getComputedStyle(document.querySelector(".settings-window")).display,
        violations,
      });
      document.addEventListener("securitypolicyviolation", (event) => {
        violations.push(event.effectiveDirective);
        const reported = (kind) => violations.some((directive) => directive.startsWith(kind));
        if (reported("script-src") && reported("style-src")) report();
      });
      const script = document.createElement("script");
      script.textContent = "window.__inlineScriptRan = true;";
      document.head.appendChild(script);
      const style = document.createElement("style");
      style.textContent = "body { background-color: rgb(1, 2, 3) !important; }";
      document.head.appendChild(style);
    `);
    assert.equal(outcome.scriptRan, false);
    assert.notEqual(outcome.background, "rgb(1, 2, 3)");
    assert.equal(outcome.sheetApplied, "flex", "the style sheet from the program's origin applies");
    assert.ok(outcome.violations.some((directive) => directive.startsWith("script-src")), String(outcome.violations));
    assert.ok(outcome.violations.some((directive) => directive.startsWith("style-src")), String(outcome.violations));
  });

  it("delivers an event emitted from a task-pool thread", async () => {
    const delivery = await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__host
        .listen("e2e-from-pool", (event) => done(event))
        .then(() => window.__host.invoke("automation_emit_from_pool", { event: "e2e-from-pool", payload: { text: "こんにちは", n: 7 } }))
        .catch((error) => done({ error: String(error) }));
    `);
    assert.equal(delivery.event, "e2e-from-pool");
    assert.deepEqual(delivery.payload, { text: "こんにちは", n: 7 });
    assert.equal(typeof delivery.id, "number");
  });

  it("sends a page's event to every window, the sender included, until it unsubscribes", async () => {
    const main = await driver.getWindowHandle();
    const widget = await switchToWindow(driver, "widget");
    await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__seenByWidget = [];
      window.__host.listen("widget-theme-changed", (event) => window.__seenByWidget.push(event.payload)).then(() => done());
    `);

    await driver.switchTo().window(main);
    // Events reach one page in the order they were sent: once the closing event has arrived, "light"
    // would have arrived before it.
    const seenByMain = await driver.executeAsyncScript(`
      const done = arguments[0];
      const seen = [];
      const emit = (event, payload) => window.__host.invoke("plugin:event|emit", { event, payload });
      (async () => {
        let arrived;
        const dark = new Promise((resolve) => (arrived = resolve));
        const unlisten = await window.__host.listen("widget-theme-changed", (event) => {
          seen.push(event.payload);
          arrived();
        });
        await window.__host.listen("e2e-closing", () => done(seen));
        await emit("widget-theme-changed", "dark");
        await dark;
        unlisten();
        await emit("widget-theme-changed", "light");
        await emit("e2e-closing", null);
      })().catch((error) => done(String(error)));
    `);
    assert.deepEqual(seenByMain, ["dark"]);

    await driver.switchTo().window(widget);
    await driver.wait(async () => (await driver.executeScript("return window.__seenByWidget.length")) >= 2, 120_000);
    assert.deepEqual(await driver.executeScript("return window.__seenByWidget"), ["dark", "light"]);
    await driver.switchTo().window(main);
  });

  it("refuses to navigate to another origin", async () => {
    await driver.executeScript("window.location.href = 'https://example.invalid/';");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await driver.executeScript("return window.location.origin + window.location.pathname"),
      "tamberly://localhost/");
  });
});
