// What the browser tests share: the built interface served under the program's own
// content-security policy, Debian's Chromium, and the fake core loaded into every page.
import { after, before } from "node:test";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { chromium } from "playwright-core";

const ui = fileURLToPath(new URL("../../", import.meta.url));
const dist = join(ui, "dist/");
const mimeTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

// The policy the program sends with every page, as the core writes it, for the configured
// update host.
function programPolicy() {
  const context = readFileSync(join(ui, "../src/app/app_context.cpp"), "utf8");
  const policy = /content_security_policy\([^)]*\)\s*\{\s*return\s+"([^"]+)"\s*\+\s*update_host;/.exec(context);
  const host = /set\(TAMBERLY_UPDATE_HOST\s+"([^"]+)"/.exec(readFileSync(join(ui, "../src/app/CMakeLists.txt"), "utf8"));
  if (!policy || !host) throw new Error("could not find the program's content-security policy");
  return policy[1] + host[1];
}

function serveDist(policy) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://localhost").pathname;
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, {
        "Content-Type": mimeTypes[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": policy,
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The fake core (src/testing/fakeCore.ts) as a plain script that installs itself with `options`.
function fakeCoreScript(options) {
  const source = readFileSync(join(ui, "src/testing/fakeCore.ts"), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  return `(() => { const exports = {}; ${outputText}\n exports.installFakeCore(window, ${JSON.stringify(options)}); })();`;
}

// Reports every content-security-policy violation of the page.
function watchPolicy() {
  window.__policyViolations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__policyViolations.push(`${event.violatedDirective}: ${event.blockedURI}`);
  });
}

// Keeps the text of every toast the page shows: a toast goes again after three seconds, sooner than
// a busy machine may get round to looking for it.
function watchToasts() {
  window.__toastsShown = [];
  new MutationObserver((mutations) => {
    for (const mutation of mutations) {
      for (const node of mutation.addedNodes) {
        if (!(node instanceof Element)) continue;
        for (const toast of [node, ...node.querySelectorAll(".toast")]) {
          if (toast.matches(".toast")) window.__toastsShown.push(toast.textContent);
        }
      }
    }
  }).observe(document, { subtree: true, childList: true });
}

async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), "tamberly-chromium-"));
  // A fresh profile for every run; Playwright passes it as --user-data-dir.
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "en-US",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Every wait is for an event; the limit only ends a test that hangs, and a busy machine (several
  // browsers at once, other work beside them) can take many times the usual 30 s default.
  browser.setDefaultTimeout(120_000);
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the interface at `hash` with the fake core (and, with `fakeClock`, Playwright's clock);
// `problems` collects console errors, page errors and policy violations, `requests` the paths the
// page asked for, `toasts()` every notice shown so far, `toastShown(text)` waits for a toast.
async function openPage(browser, origin, { hash = "", core = {}, webViewLanguage, fakeClock = false } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (message) => {
    // The browser asks for /favicon.ico on its own; the interface has none.
    if (message.location().url.endsWith("/favicon.ico")) return;
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  // The paths the page asked the server for, in order.
  const requests = [];
  page.on("request", (request) => requests.push(new URL(request.url()).pathname));
  await page.addInitScript(watchPolicy);
  await page.addInitScript(watchToasts);
  if (webViewLanguage) {
    await page.addInitScript((language) => {
      Object.defineProperty(navigator, "language", { get: () => language });
    }, webViewLanguage);
  }
  await page.addInitScript({ content: fakeCoreScript(core) });
  // A fake clock runs along with real time until a test moves it on (page.clock.runFor); it
  // stays installed for every page the browser opens afterwards.
  if (fakeClock) await page.clock.install();
  await page.goto(`${origin}/${hash}`);
  return {
    page,
    problems,
    requests,
    violations: () => page.evaluate(() => window.__policyViolations),
    emit: (event, payload) => page.evaluate(([name, value]) => window.__fakeCore.emit(name, value), [event, payload]),
    calls: (cmd) => page.evaluate((name) => window.__fakeCore.callsOf(name), cmd),
    toasts: () => page.evaluate(() => window.__toastsShown),
    // Waits until the page has shown a toast holding `text`, whether or not it is still there.
    toastShown: (text) =>
      page.waitForFunction((wanted) => window.__toastsShown.some((shown) => shown.includes(wanted)), text),
  };
}

// Moves a page's stopped clock (Playwright's) on a millisecond at a time until `condition` (an async
// function of the test) holds: the fake core answers on a later turn of the page's event loop, and
// with the clock stopped that turn comes only when the clock moves.
export async function tickUntil(page, condition, what = "the page") {
  for (let tick = 0; !(await condition()); tick += 1) {
    if (tick >= 1000) throw new Error(`${what} did not change within a second of the page's time`);
    await page.clock.runFor(1);
  }
}

// Call inside a describe block: serves the built interface and starts Chromium before its
// tests and ends both after them. `open(options)` opens a page as openPage does;
// `openTab(tab, readyText, options)` also clicks the sidebar tab and waits for `readyText`.
export function useChromium() {
  let server;
  let chromium;
  let origin;
  before(async () => {
    server = await serveDist(programPolicy());
    origin = `http://127.0.0.1:${server.address().port}`;
    chromium = await launchChromium();
  });
  after(async () => {
    await chromium?.close();
    server?.close();
  });
  const open = (options) => openPage(chromium.browser, origin, options);
  async function openTab(tab, readyText, options) {
    const opened = await open(options);
    await opened.page.getByRole("button", { name: tab, exact: true }).click();
    await opened.page.getByText(readyText).waitFor();
    return opened;
  }
  return { open, openTab };
}
