// The built interface in Debian's Chromium, served with the same content-security policy as in the
// program, with a fake host object in place of the desktop shell's.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const dist = fileURLToPath(new URL("../../dist/", import.meta.url));
const csp = "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'";
const mimeTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serveDist() {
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
        "Content-Security-Policy": csp,
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// A stand-in for the shell's injected host: answers get_app_version with `version`, or rejects
// with `error` when given.
function fakeHost({ version, error }) {
  window.__host = {
    invoke: (cmd) => {
      if (cmd !== "get_app_version") return Promise.reject(`Command ${cmd} not found`);
      return error ? Promise.reject(error) : Promise.resolve(version);
    },
    listen: () => Promise.resolve(() => {}),
  };
}

describe("interface in Chromium", () => {
  let server;
  let browser;
  let profile;
  let origin;

  before(async () => {
    server = await serveDist();
    origin = `http://127.0.0.1:${server.address().port}`;
    profile = mkdtempSync(join(tmpdir(), "tamberly-chromium-"));
    // A fresh profile for every run; Playwright passes it as --user-data-dir.
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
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
  });

  after(async () => {
    await browser?.close();
    server?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function openPage(hostOptions, hash = "") {
    const page = await browser.newPage();
    const problems = [];
    page.on("console", (message) => {
      // The browser asks for /favicon.ico on its own; the interface has none.
      if (message.location().url.endsWith("/favicon.ico")) return;
      if (message.type() === "error") problems.push(message.text());
    });
    page.on("pageerror", (error) => problems.push(error.message));
    await page.addInitScript(fakeHost, hostOptions);
    await page.goto(`${origin}/${hash}`);
    return { page, problems };
  }

  it("shows the version from get_app_version without breaking the policy", async () => {
    const { page, problems } = await openPage({ version: "1.0.0" });
    await page.getByText("v1.0.0").waitFor();
    assert.equal(await page.title(), "Tamberly");
    assert.deepEqual(problems, []);
    // The style sheet came from the origin and applies under the policy.
    const display = await page.locator("main").evaluate((element) => getComputedStyle(element).display);
    assert.equal(display, "flex");
    await page.close();
  });

  it("shows the core's error text when the command fails", async () => {
    const { page } = await openPage({ error: "APIエラー: test" });
    assert.equal(await page.getByRole("alert").textContent(), "APIエラー: test");
    await page.close();
  });

  it("renders the widget at #/widget", async () => {
    const { page } = await openPage({ version: "1.0.0" }, "#/widget");
    await page.getByTestId("widget-root").waitFor({ state: "attached" });
    assert.equal(await page.locator("main").count(), 0);
    await page.close();
  });
});
