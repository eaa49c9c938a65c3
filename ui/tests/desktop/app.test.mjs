// End-to-end test of the real program: WebKitWebDriver starts build/tamberly with automation
// allowed, and selenium-webdriver drives its main window. Needs the test desktop
// (scripts/test-env.sh); elsewhere it reports itself skipped (exit status 77).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { Builder, By, until } from "selenium-webdriver";

if (process.env.TAMBERLY_TEST_ENV !== "1") {
  console.log("skipped: needs scripts/test-env.sh");
  process.exit(77);
}

const binary = process.env.TAMBERLY_BINARY ?? fileURLToPath(new URL("../../../build/tamberly", import.meta.url));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The processes whose parent is `pid` (the program that WebKitWebDriver started).
function childrenOf(pid) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

async function waitForDriver(url, deadlineMs) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer at ${url}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("tamberly under WebDriver", () => {
  let driverProcess;
  let driver;

  before(async () => {
    assert.ok(existsSync(binary), `${binary} is missing: build first`);
    const port = await freePort();
    driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"] });
    const url = `http://127.0.0.1:${port}`;
    await waitForDriver(url, 10_000);
    driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: "tamberly",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 15_000 });
  });

  after(async () => {
    try {
      // Ending the session closes the windows, and the program ends with them.
      // A session the driver already lost can leave quit() waiting: don't let it hold the cleanup.
      await Promise.race([driver?.quit(), new Promise((resolve) => setTimeout(resolve, 10_000))]);
    } finally {
      if (driverProcess && driverProcess.exitCode === null) {
        // A session that died early leaves the program running: end it by its process id.
        for (const pid of childrenOf(driverProcess.pid)) {
          try {
            process.kill(pid, "SIGTERM");
          } catch {
            // Already gone between listing and killing.
          }
        }
        const ended = new Promise((resolve) => driverProcess.once("exit", resolve));
        driverProcess.kill("SIGTERM");
        await ended;
      }
    }
  });

  it("shows the version fetched through the command channel", async () => {
    const version = await driver.wait(until.elementLocated(By.css("[data-testid=app-version]")), 15_000);
    await driver.wait(until.elementTextIs(version, "v1.0.0"), 15_000);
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
    const outcome = await driver.executeAsyncScript(`
      const done = arguments[0];
      const violations = [];
      document.addEventListener("securitypolicyviolation", (event) => violations.push(event.effectiveDirective));
      const script = document.createElement("script");
      script.textContent = "window.__inlineScriptRan = true;";
      document.head.appendChild(script);
      const style = document.createElement("style");
      style.textContent = "body { background-color: rgb(1, 2, 3) !important; }";
      document.head.appendChild(style);
      setTimeout(() => done({
        scriptRan: window.__inlineScriptRan === true,
        background: getComputedStyle(document.body).backgroundColor,
        sheetApplied: getComputedStyle(document.querySelector(".settings-window")).display,
        violations,
      }), 300);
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
    let widget = null;
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if ((await driver.executeScript("return window.location.hash")) === "#/widget") widget = handle;
    }
    assert.ok(widget, "the widget window is there");
    await driver.switchTo().window(widget);
    await driver.executeAsyncScript(`
      const done = arguments[0];
      window.__seenByWidget = [];
      window.__host.listen("widget-theme-changed", (event) => window.__seenByWidget.push(event.payload)).then(() => done());
    `);

    await driver.switchTo().window(main);
    const seenByMain = await driver.executeAsyncScript(`
      const done = arguments[0];
      const seen = [];
      window.__host.listen("widget-theme-changed", (event) => seen.push(event.payload)).then(async (unlisten) => {
        await window.__host.invoke("plugin:event|emit", { event: "widget-theme-changed", payload: "dark" });
        await new Promise((resolve) => setTimeout(resolve, 200));
        unlisten();
        await window.__host.invoke("plugin:event|emit", { event: "widget-theme-changed", payload: "light" });
        await new Promise((resolve) => setTimeout(resolve, 200));
        done(seen);
      });
    `);
    assert.deepEqual(seenByMain, ["dark"]);

    await driver.switchTo().window(widget);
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
