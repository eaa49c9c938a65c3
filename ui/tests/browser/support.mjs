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
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the interface at `hash` with the fake core (and, with `fakeClock`, Playwright's clock);
// `problems` collects console errors, page errors and policy violations.
async function openPage(browser, origin, { hash = "", core = {}, webViewLanguage, fakeClock = false } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (message) => {
    // The browser asks for /favicon.ico on its own; the interface has none.
    if (message.location().url.endsWith("/favicon.ico")) return;
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript(watchPolicy);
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
    violations: () => page.evaluate(() => window.__policyViolations),
    emit: (event, payload) => page.evaluate(([name, value]) => window.__fakeCore.emit(name, value), [event, payload]),
    calls: (cmd) => page.evaluate((name) => window.__fakeCore.callsOf(name), cmd),
  };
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
