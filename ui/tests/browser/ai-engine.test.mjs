// The AI model page in Chromium with the fake core: API keys, offline models and the local engine.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { tickUntil, useChromium } from "./support.mjs";

const MASK = "•".repeat(20);

describe("AI model page in Chromium", () => {
  const chromium = useChromium();

  async function openAiModels({ settings = {}, fakeClock = false, ...core } = {}) {
    const opened = await chromium.open({ core: { settings: { language: "en", ...settings }, ...core }, fakeClock });
    const { page } = opened;
    await page.getByRole("button", { name: "AI Models", exact: true }).click();
    await page.getByRole("heading", { name: "Transcription Model" }).waitFor();
    const core$ = (body, arg) => page.evaluate(body, arg);
    const settingWrites = async () =>
      (await opened.calls("update_setting")).map((call) => [call.args.key, JSON.parse(call.args.value)]);
    return { ...opened, core$, settingWrites };
  }

  const modelRow = (page, name) => page.locator(".model-row", { has: page.getByText(name, { exact: true }) });

  it("stores, checks, edits and deletes the OpenAI key, showing a stored key only as dots", async () => {
    const { page, calls, toastShown, problems, violations } = await openAiModels({ validApiKeys: ["sk-good"] });
    const field = page.getByRole("textbox", { name: "API Key", exact: true });
    const row = page.locator(".setting-row", { has: page.locator("input[placeholder='sk-proj-...']") });
    const verify = row.getByRole("button", { name: "Verify" });
    const save = row.getByRole("button", { name: "Save" });
    const onlineModel = page.getByRole("combobox", { name: "Online model", exact: true }).first();

    assert.equal(await field.getAttribute("type"), "password");
    assert.equal(await onlineModel.isDisabled(), true);
    await page.getByText("Set an API key to use online models").first().waitFor();

    await field.fill("   ");
    assert.equal(await verify.isDisabled(), true);
    assert.equal(await save.isDisabled(), true);

    for (const [typed, notice] of [
      ["  sk-good  ", "API key is valid"],
      ["sk-bad", "API key is invalid"],
    ]) {
      await field.fill(typed);
      await verify.click();
      await toastShown(notice);
    }
    await page.evaluate(() => window.__fakeCore.fail("validate_api_key", "ネットワークエラー: timed out"));
    await verify.click();
    await toastShown("Validation failed: ネットワークエラー: timed out");
    assert.deepEqual(
      (await calls("validate_api_key")).map((call) => call.args.key),
      ["sk-good", "sk-bad", "sk-bad"],
    );

    await row.getByRole("button", { name: "Show" }).click();
    assert.equal(await field.getAttribute("type"), "text");
    await field.fill(" sk-new ");
    await save.click();
    await toastShown("API key saved");
    await page.getByText(MASK).first().waitFor();
    assert.deepEqual((await calls("set_api_key")).map((call) => call.args.key), ["sk-new"]);
    assert.equal(await page.locator("input[placeholder='sk-proj-...']").count(), 0, "the typed key is gone");
    assert.equal(await onlineModel.isEnabled(), true, "the saved key enables the online models at once");

    const storedRow = page.locator(".setting-row", { hasText: "API Key" }).filter({ hasText: MASK }).first();
    await storedRow.getByRole("button", { name: "Edit" }).click();
    assert.equal(await field.inputValue(), "");
    assert.equal(await field.getAttribute("type"), "text");
    assert.equal(await row.getByRole("button", { name: "Save" }).isDisabled(), true);
    await row.getByRole("button", { name: "Cancel" }).click();
    await storedRow.getByText(MASK).waitFor();

    await storedRow.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    assert.equal((await calls("delete_api_key")).length, 0, "a declined question deletes nothing");
    await storedRow.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await toastShown("API key deleted");
    await page.locator("input[placeholder='sk-proj-...']").waitFor();
    assert.equal(await onlineModel.isDisabled(), true);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(
      problems.map((problem) => problem.split("\n")[0]),
      ["API key validation failed: Error: ネットワークエラー: timed out"],
    );
    await page.close();
  });

  it("shows a failed save and a failed delete of a key as error notices", async () => {
    const { page, toastShown } = await openAiModels({
      apiKeys: { gemini: true },
      failures: { set_api_key: "APIエラー: APIキーの保存に失敗: locked", delete_gemini_api_key: "APIエラー: Gemini APIキーの削除に失敗: locked" },
    });
    const field = page.locator("input[placeholder='sk-proj-...']");
    await field.fill("sk-x");
    await page.locator(".setting-row", { has: field }).getByRole("button", { name: "Save" }).click();
    await toastShown("Failed to save API key: APIエラー: APIキーの保存に失敗: locked");
    assert.equal(await field.inputValue(), "sk-x", "a failed save keeps the typed key");

    const gemini = page.locator(".setting-row", { hasText: "Gemini API Key" });
    await gemini.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await toastShown("Failed to delete: APIエラー: Gemini APIキーの削除に失敗: locked");
    await gemini.getByText(MASK).waitFor();
    await page.close();
  });

  it("offers each online language model only with the key of its own service", async () => {
    const { page, calls } = await openAiModels({
      apiKeys: { gemini: true },
      settings: { outputRulesMode: "online", translationMode: "online" },
    });
    for (const name of ["Online Model", "Online model"]) {
      const select = page.getByRole("combobox", { name, exact: true }).last();
      await page.waitForFunction(() => document.querySelectorAll("option[value='gemini-2.5-flash']:not([disabled])").length === 2);
      assert.equal(await select.isEnabled(), true);
      const disabled = await select.locator("option").evaluateAll((options) =>
        options.map((option) => [option.value, option.disabled]),
      );
      assert.deepEqual(disabled, [
        ["gpt-4.1-nano", true],
        ["gpt-4.1-mini", true],
        ["gemini-2.5-flash-lite", false],
        ["gemini-2.5-flash", false],
      ]);
    }
    await page.getByRole("combobox", { name: "Online Model", exact: true }).selectOption("gemini-2.5-flash");
    await page.waitForFunction(() => window.__fakeCore.state.settings.outputRulesModel === "gemini-2.5-flash");
    assert.equal(await page.getByText("Set an API key to use online models").count(), 1, "only the transcription hint");
    assert.equal((await calls("update_setting")).length, 1);
    await page.close();
  });

  for (const [language, model, badge] of [
    ["ja", "kotoba-whisper-v2", "Best for Japanese"],
    ["en", "whisper-large-v3-turbo", "Recommended"],
  ]) {
    it(`recommends ${model} for "${language}" and downloads it from the warning`, async () => {
      const { page, calls } = await openAiModels({ settings: { transcriptionMode: "offline", transcriptionLanguage: language } });
      const badges = page.locator(".model-row__badge");
      await badges.first().waitFor();
      assert.deepEqual(await badges.allInnerTexts(), [badge]);
      assert.equal(await page.locator(`.model-row[data-model-id='${model}'] .model-row__badge`).count(), 1);
      await page.getByRole("button", { name: "Download recommended model" }).click();
      await page.waitForFunction(() => window.__fakeCore.callsOf("download_model").length === 1);
      assert.deepEqual((await calls("download_model")).map((call) => call.args.modelId), [model]);
      await page.getByRole("alert").waitFor({ state: "detached" });
      await page.close();
    });
  }

  it("follows a download through its progress events, cancels it, and selects the model a completed one", async () => {
    const { page, calls, core$, settingWrites, problems } = await openAiModels({
      settings: { transcriptionMode: "offline", transcriptionLanguage: "en", offlineModel: "whisper-large-v3-turbo" },
      gpu: { available: true, name: null, vramMb: 0 },
    });
    await page.getByText("GPU: Available", { exact: true }).waitFor();
    assert.equal(await modelRow(page, "Whisper Medium").locator(".model-row__meta").innerText(), "~1.5 GB · Accurate");
    assert.equal(await modelRow(page, "Whisper Tiny").locator(".model-row__meta").innerText(), "~75 MB · Fastest");
    const base = modelRow(page, "Whisper Base");
    await base.getByRole("button", { name: "Download" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    await core$(() => window.__fakeCore.progressDownload(37.4));
    await base.getByText("37%").waitFor();
    assert.equal(await base.getByRole("progressbar").getAttribute("aria-valuenow"), "37");
    const downloadButtons = page.locator(".model-row__download");
    assert.equal(await downloadButtons.count(), 7);
    for (const button of await downloadButtons.all()) assert.equal(await button.isDisabled(), true);

    await base.getByRole("button", { name: "Cancel" }).click();
    await base.getByRole("button", { name: "Download" }).waitFor();
    assert.equal(await base.getByRole("progressbar").count(), 0);
    assert.equal((await calls("cancel_model_download")).length, 1);
    await page.getByRole("alert").waitFor();

    await base.getByRole("button", { name: "Download" }).click();
    await core$(() => window.__fakeCore.progressDownload(80));
    await base.getByText("80%").waitFor();
    await core$(() => window.__fakeCore.completeDownload());
    await base.getByRole("button", { name: "Delete" }).waitFor();
    await page.waitForFunction(() => window.__fakeCore.state.settings.offlineModel === "whisper-base");
    await page.locator(".model-row[data-model-id='whisper-base'] [role=radio][aria-checked=true]").waitFor();
    assert.equal(await base.getByRole("progressbar").count(), 0);

    // With a downloaded model selected, a further completion leaves the selection alone.
    const tiny = modelRow(page, "Whisper Tiny");
    await tiny.getByRole("button", { name: "Download" }).click();
    await core$(() => window.__fakeCore.completeDownload());
    await tiny.getByRole("button", { name: "Delete" }).waitFor();
    assert.deepEqual(await settingWrites(), [["offline_model", "whisper-base"]]);
    // The cancelled download's call fails after the cancellation, and only that is logged.
    assert.deepEqual(
      problems.map((problem) => problem.split("\n")[0]),
      ["Model download failed: Error: モデルのダウンロードに失敗しました: ダウンロードがキャンセルされました"],
    );
    await page.close();
  });

  it("shows a model this build cannot download as unavailable, with the reason", async () => {
    const { page, calls } = await openAiModels({
      settings: { transcriptionMode: "offline", offlineModel: "sensevoice-small" },
      withoutModelStorage: true,
    });
    const senseVoice = modelRow(page, "SenseVoice Small");
    await senseVoice.getByText("No download source for this model in this build of Tamberly.", { exact: true }).waitFor();
    assert.equal(await senseVoice.locator(".model-row__unavailable").innerText(), "Unavailable");
    assert.equal(await senseVoice.getByRole("button", { name: "Download" }).count(), 0);
    assert.equal(await senseVoice.getByRole("radio").isDisabled(), true);
    // Every other model is offered for download as before.
    assert.equal(await page.locator(".model-row__download").count(), 7);
    assert.equal(await page.locator(".model-row__unavailable").count(), 1);
    assert.equal((await calls("download_model")).length, 0);
    await page.close();
  });

  it("leaves no bar behind a download that fails half-way", async () => {
    const { page, core$ } = await openAiModels({ settings: { transcriptionMode: "offline" } });
    const small = modelRow(page, "Whisper Small");
    await small.getByRole("button", { name: "Download" }).click();
    await core$(() => window.__fakeCore.progressDownload(50));
    await small.getByText("50%").waitFor();
    await core$(() => window.__fakeCore.failDownload("ダウンロードリクエスト失敗: connection reset"));
    await small.getByRole("button", { name: "Download" }).waitFor();
    assert.equal(await small.getByRole("progressbar").count(), 0);
    await page.close();
  });

  it("deletes a model after confirmation, selecting whisper-large-v3-turbo when the selection goes", async () => {
    const { page, calls, settingWrites } = await openAiModels({
      settings: { transcriptionMode: "offline", offlineModel: "whisper-base" },
      downloadedModels: ["whisper-base", "whisper-small"],
    });
    const small = modelRow(page, "Whisper Small");
    await small.getByRole("button", { name: "Delete" }).click();
    await page.getByText("Delete Whisper Small?", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    assert.equal((await calls("delete_model")).length, 0);
    await small.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await small.getByRole("button", { name: "Download" }).waitFor();
    assert.deepEqual(await settingWrites(), [], "deleting an unselected model keeps the selection");

    const base = modelRow(page, "Whisper Base");
    await base.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "OK" }).click();
    await page.waitForFunction(() => window.__fakeCore.state.settings.offlineModel === "whisper-large-v3-turbo");
    const turbo = modelRow(page, "Whisper Large v3 Turbo");
    await turbo.getByText("Download required before use").waitFor();
    assert.deepEqual(await settingWrites(), [["offline_model", "whisper-large-v3-turbo"]]);
    assert.deepEqual((await calls("delete_model")).map((call) => call.args.modelId), ["whisper-small", "whisper-base"]);
    await page.close();
  });

  it("sets up the local engine: download, then the translation and formatting pulls in order, with progress", async () => {
    const { page, calls, emit, core$ } = await openAiModels({
      settings: { translationMode: "offline", outputRulesMode: "offline" },
      held: ["ollama_download_binary", "ollama_pull_model"],
    });
    const status = page.getByTestId("engine-status");
    await page.getByText("Download the engine from the \"Local AI\" section above").first().waitFor();
    assert.equal(await status.innerText(), "Stopped");
    const setupButton = page.getByRole("button", { name: "Download Local AI" });
    await setupButton.click();
    assert.equal(await setupButton.isDisabled(), true);

    const block = page.getByTestId("engine-progress");
    await emit("ollama-progress", { phase: "binary", downloaded: 42, total: 100, percentage: 42.4 });
    await block.getByText("Downloading Local AI...").waitFor();
    await block.getByText("42%").waitFor();
    assert.equal(await block.getByRole("button", { name: "Cancel" }).count(), 1);
    await emit("ollama-progress", { phase: "extracting", downloaded: 0, total: 0, percentage: 0 });
    await block.getByText("Extracting Local AI...").waitFor();
    assert.equal(await block.getByRole("button").count(), 0, "no cancel button without a measured phase");
    assert.equal(await block.locator(".progress-track__fill--pulsing").count(), 1);

    await core$(() => window.__fakeCore.release("ollama_download_binary"));
    await page.waitForFunction(() => window.__fakeCore.callsOf("ollama_pull_model").length === 1);
    await emit("ollama-progress", { phase: "model", downloaded: 3, total: 4, percentage: 75 });
    await block.getByText("Downloading model...").waitFor();
    await block.getByText("75%").waitFor();
    await core$(() => window.__fakeCore.release("ollama_pull_model"));
    await status.getByText("Available").waitFor();
    await setupButton.waitFor({ state: "detached" });
    assert.equal(await block.count(), 0);

    const sequence = page.evaluate(() =>
      window.__fakeCore.calls
        .filter((call) => call.cmd.startsWith("ollama_"))
        .map((call) => (call.cmd === "ollama_pull_model" ? `pull ${call.args.modelName}` : call.cmd)),
    );
    assert.deepEqual(await sequence, [
      "ollama_get_status",
      "ollama_download_binary",
      "ollama_get_status",
      "pull translategemma",
      "pull gemma4:e4b",
      "ollama_get_status",
    ]);
    assert.deepEqual((await calls("ollama_cancel_operation")).length, 0);
    await page.close();
  });

  it("skips the engine download when it is installed and pulls only the missing model", async () => {
    const { page } = await openAiModels({
      settings: { translationMode: "offline", outputRulesMode: "online" },
      ollama: { binaryInstalled: true, serverRunning: true, models: [] },
    });
    const status = page.getByTestId("engine-status");
    await status.getByText("Model not downloaded").waitFor();
    await page.getByRole("button", { name: "Download Local AI" }).click();
    await status.getByText("Available").waitFor();
    const commands = await page.evaluate(() =>
      window.__fakeCore.calls.filter((call) => call.cmd.startsWith("ollama_")).map((call) => [call.cmd, call.args.modelName]),
    );
    assert.deepEqual(commands, [
      ["ollama_get_status", undefined],
      ["ollama_get_status", undefined],
      ["ollama_pull_model", "translategemma"],
      ["ollama_get_status", undefined],
    ]);
    await page.close();
  });

  it("cancels a running engine download, which then ends through its failure", async () => {
    const { page, emit, calls } = await openAiModels({ held: ["ollama_download_binary"] });
    const setupButton = page.getByRole("button", { name: "Download Local AI" });
    await setupButton.click();
    await emit("ollama-progress", { phase: "binary", downloaded: 1, total: 10, percentage: 10 });
    const block = page.getByTestId("engine-progress");
    await block.getByRole("button", { name: "Cancel" }).click();
    await block.waitFor({ state: "detached" });
    assert.equal(await setupButton.isEnabled(), true);
    assert.equal((await calls("ollama_cancel_operation")).length, 1);
    assert.equal((await calls("ollama_pull_model")).length, 0);
    assert.equal(await page.getByTestId("engine-status").innerText(), "Stopped");
    await page.close();
  });

  it("reads the engine status again 11 s after the record arrives and after the last mode switch", async () => {
    // The fake clock stays for every later page of this browser, so this test comes last.
    const { page, calls } = await openAiModels({ ollama: { binaryInstalled: true, serverRunning: true }, fakeClock: true });
    const statusReads = async () => (await calls("ollama_get_status")).length;
    // The first delayed read runs 11 s after the page received its record.
    await page.clock.runFor(11_000);
    await page.waitForFunction(() => window.__fakeCore.callsOf("ollama_get_status").length === 2);

    // From here the page's time moves only as the test says, so the waits are measured exactly
    // however slowly the browser takes each step. (Stopping it jumps a minute ahead, more than the
    // step itself can take; nothing waits on the clock meanwhile.) A switch counts once the page's
    // record shows it (the core has stored it and been asked again): the clock stands still there.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 60_000);
    const translationModes = page.getByRole("radiogroup", { name: "Translation Model" });
    const switchTo = async (mode) => {
      const radio = translationModes.getByRole("radio", { name: mode });
      await radio.click();
      await tickUntil(page, () => radio.isChecked(), `the ${mode} switch`);
    };
    await switchTo("Offline");
    await page.clock.runFor(5_000);
    await switchTo("Online");
    await page.clock.runFor(10_000);
    assert.equal(await statusReads(), 2, "the second switch started the wait again");
    await page.clock.runFor(1_000);
    await page.waitForFunction(() => window.__fakeCore.callsOf("ollama_get_status").length === 3);
    await page.clock.runFor(30_000);
    assert.equal(await statusReads(), 3);
    await page.clock.resume();
    await page.close();
  });
});
