// An offline model downloaded through the AI model page of the real program, from a fake model hub
// on 127.0.0.1 (TAMBERLY_MODEL_HUB_BASE_URL): the page shows the transfer's progress as the core
// reports it, and the model ends downloaded, in the models folder and selected.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, until } from "selenium-webdriver";
import { requireTestDesktop, startProgram, switchToWindow, toolCommand } from "./support.mjs";

requireTestDesktop();

const MODEL_ID = "whisper-tiny";
const MODEL_PATH = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin";
// Sent in slices with pauses, so the transfer lasts a few seconds and reports progress many times.
const MODEL_BYTES = 4 * 1024 * 1024;
const SLICE_BYTES = 64 * 1024;
const SLICE_PAUSE_MS = 50;
const STEP_MS = 60_000;

const home = mkdtempSync(join(tmpdir(), "tamberly-models-"));
const dataDir = join(home, "data", "tamberly");
const requests = [];

const hub = createServer((request, response) => {
  requests.push(request.url);
  if (request.method !== "GET" || request.url !== MODEL_PATH) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": "application/octet-stream", "content-length": MODEL_BYTES });
  let sent = 0;
  const sendSlice = () => {
    if (response.destroyed) return;
    const size = Math.min(SLICE_BYTES, MODEL_BYTES - sent);
    response.write(Buffer.alloc(size, sent % 251));
    sent += size;
    if (sent < MODEL_BYTES) setTimeout(sendSlice, SLICE_PAUSE_MS);
    else response.end();
  };
  sendSlice();
});

function command(name, args = {}) {
  const envelope = toolCommand(dataDir, name, args);
  assert.ok(envelope.ok, `${name}: ${JSON.stringify(envelope)}`);
  return envelope.value;
}

describe("an offline model downloaded from the AI model page", () => {
  let program;
  let driver;

  before(async () => {
    await new Promise((resolve) => hub.listen(0, "127.0.0.1", resolve));
    command("update_setting", { key: "language", value: '"en"' });
    command("update_setting", { key: "transcription_mode", value: '"offline"' });
    command("update_setting", { key: "auto_update", value: "false" }); // no update check to the internet
    program = await startProgram({
      env: {
        ...process.env,
        XDG_DATA_HOME: join(home, "data"),
        XDG_CONFIG_HOME: join(home, "config"),
        TAMBERLY_MODEL_HUB_BASE_URL: `http://127.0.0.1:${hub.address().port}`,
      },
    });
    driver = program.driver;
  });

  after(async () => {
    try {
      await program?.stop();
    } finally {
      hub.close();
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("shows the transfer's progress and ends downloaded and selected", async () => {
    await switchToWindow(driver, "main");
    const tab = await driver.wait(until.elementLocated(By.css(".sidebar__tab[data-tab=aiEngine]")), STEP_MS);
    await tab.click();
    const row = await driver.wait(until.elementLocated(By.css(`.model-row[data-model-id=${MODEL_ID}]`)), STEP_MS);

    // Every percentage the row's bar shows, as the page draws it.
    await driver.executeScript(`
      const seen = (window.__percentages = []);
      new MutationObserver(() => {
        const text = document.querySelector(".model-row[data-model-id=${MODEL_ID}] .model-row__percent")?.textContent;
        if (text && seen[seen.length - 1] !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    `);
    // Clicked from the page's script: WebKitWebDriver sometimes calls the freshly shown window's
    // button not interactable, and the pointer is not what this test is about.
    const download = await row.findElement(By.css(".model-row__download"));
    await driver.wait(until.elementIsEnabled(download), STEP_MS);
    await driver.executeScript("arguments[0].click()", download);

    const deleteButton = await driver.wait(
      until.elementLocated(By.css(`.model-row[data-model-id=${MODEL_ID}] .model-row__icon--delete`)),
      STEP_MS,
      "the row offers to delete the downloaded model",
    );
    assert.ok(await deleteButton.isDisplayed());
    const percentages = (await driver.executeScript("return window.__percentages")).map((text) => Number.parseInt(text));
    const between = percentages.filter((value) => value > 0 && value < 100);
    assert.ok(between.length >= 3, `progress in between: ${percentages.join(", ")}`);
    assert.deepEqual([...between].sort((a, b) => a - b), between, "the bar only moves forward");
    assert.equal(
      (await driver.findElements(By.css(`.model-row[data-model-id=${MODEL_ID}] [role=progressbar]`))).length,
      0,
      "no bar is left behind",
    );

    const listed = await driver.executeAsyncScript(
      "const done = arguments[0]; window.__host.invoke('list_models').then(done, (e) => done(String(e)));",
    );
    const model = listed.find((item) => item.id === MODEL_ID);
    assert.deepEqual([model.isDownloaded, model.isDownloading], [true, false]);
    assert.equal(statSync(join(dataDir, "models", "ggml-tiny.bin")).size, MODEL_BYTES);
    assert.deepEqual(requests, [MODEL_PATH]);

    // Nothing else was downloaded, so the finished model became the selection.
    await driver.wait(
      until.elementLocated(By.css(`.model-row[data-model-id=${MODEL_ID}] [role=radio][aria-checked=true]`)),
      STEP_MS,
    );
    assert.equal(command("get_settings").offlineModel, MODEL_ID);
  });
});
