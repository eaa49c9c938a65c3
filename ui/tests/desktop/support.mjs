// The real program under WebDriver: WebKitWebDriver starts build/tamberly with automation allowed,
// and selenium-webdriver drives its windows. Needs the test desktop (scripts/test-env.sh).
//
// The program (and tamberly-cmd) runs with every outside service at this machine and under the
// network guard (tests/support/network_guard.c), which refuses and records any attempt to reach
// another host: stopping a program that tried fails the test with the attempts.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

export const binary =
  process.env.TAMBERLY_BINARY ?? fileURLToPath(new URL("../../../build/tamberly", import.meta.url));
export const buildDir = dirname(binary);
const networkGuard = process.env.TAMBERLY_NETWORK_GUARD ?? join(buildDir, "tests", "network_guard.so");

// Where the program's outside services go unless a test gives its own fake: a local port nothing
// serves, so a request fails at once instead of leaving the machine.
const LOCAL_NOWHERE = "http://127.0.0.1:9";
const SERVICE_VARIABLES = [
  "TAMBERLY_OPENAI_BASE_URL",
  "TAMBERLY_GEMINI_BASE_URL",
  "TAMBERLY_MODEL_HUB_BASE_URL",
  "TAMBERLY_OLLAMA_RELEASE_BASE_URL",
  "TAMBERLY_UPDATE_BASE_URL",
];

// A record of refused attempts and the environment that puts a program under the guard.
class NetworkGuard {
  constructor() {
    if (!existsSync(networkGuard)) throw new Error(`${networkGuard} is missing: build first`);
    this.dir = mkdtempSync(join(tmpdir(), "tamberly-guard-"));
    this.record = join(this.dir, "attempts.txt");
  }

  // `env` with every service variable it does not set at LOCAL_NOWHERE, and the guard.
  environment(env) {
    const guarded = { ...env };
    for (const name of SERVICE_VARIABLES) guarded[name] ??= LOCAL_NOWHERE;
    guarded.LD_PRELOAD = [networkGuard, env.LD_PRELOAD].filter(Boolean).join(":");
    guarded.TAMBERLY_NETWORK_GUARD_LOG = this.record;
    return guarded;
  }

  // Throws, listing them, when `who` tried to reach another host; removes the record either way.
  check(who) {
    const attempts = existsSync(this.record) ? readFileSync(this.record, "utf8").trim() : "";
    rmSync(this.dir, { recursive: true, force: true });
    if (attempts !== "") {
      throw new Error(`${who} tried to reach another host (refused by the network guard):\n  ${attempts.split("\n").join("\n  ")}`);
    }
  }
}

// One command through tamberly-cmd on the data folder `dataDir` with `env`, under the network
// guard: the answer's envelope ({ok, value} or {ok, error}).
export function toolCommand(dataDir, name, args = {}, env = process.env) {
  const guard = new NetworkGuard();
  let output;
  try {
    output = execFileSync(join(buildDir, "tamberly-cmd"), ["--data-dir", dataDir, name, "-"], {
      input: JSON.stringify(args),
      encoding: "utf8",
      env: guard.environment(env),
    });
  } catch (error) {
    // An error envelope ends the tool with status 1; its answer is still on standard output.
    output = error.stdout;
  } finally {
    guard.check("tamberly-cmd");
  }
  return JSON.parse(output);
}

// Outside the test desktop the suite reports itself skipped (exit status 77).
export function requireTestDesktop() {
  if (process.env.TAMBERLY_TEST_ENV !== "1") {
    console.log("skipped: needs scripts/test-env.sh");
    process.exit(77);
  }
}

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

// Starts WebKitWebDriver and, through a new session, the program with `env` (the driver passes its
// environment on to the program). Resolves to { driver, stop }; stop() ends the session, the
// program and the driver, also when the session was lost.
// The program runs under the network guard, with every outside service that `env` does not name at
// this machine; stop() fails when it tried to reach another host.
export async function startProgram({ env = process.env } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build first`);
  const guard = new NetworkGuard();
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "inherit", "inherit"],
    env: guard.environment(env),
  });
  const stop = async (driver) => {
    try {
      // Ending the session closes the windows, and the program ends with them.
      // A session the driver already lost can leave quit() waiting: don't let it hold the cleanup.
      await Promise.race([driver?.quit(), new Promise((resolve) => setTimeout(resolve, 10_000))]);
    } catch {
      // The session was gone already.
    } finally {
      if (driverProcess.exitCode === null) {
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
      guard.check("build/tamberly");
    }
  };
  let driver;
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitForDriver(url, 60_000);
    driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: "tamberly",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      })
      .build();
    // Scripts answer when the event they wait for comes; the limit only ends one that hangs.
    await driver.manage().setTimeouts({ script: 120_000 });
  } catch (error) {
    await stop(driver);
    throw error;
  }
  return { driver, stop: () => stop(driver) };
}

// Switches to the window "widget" (its page has the location hash "#/widget") or "main" and
// returns its handle.
export async function switchToWindow(driver, label) {
  for (const handle of await driver.getAllWindowHandles()) {
    await driver.switchTo().window(handle);
    const isWidget = (await driver.executeScript("return window.location.hash")) === "#/widget";
    if (isWidget === (label === "widget")) return handle;
  }
  throw new Error(`no window "${label}"`);
}
