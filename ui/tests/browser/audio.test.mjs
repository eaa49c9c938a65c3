// The audio page in Chromium with the fake core: the hotkey recorder, the microphone list, the
// status line and the silence settings.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

describe("audio page in Chromium", () => {
  const chromium = useChromium();

  async function openAudio(core = {}) {
    const opened = await chromium.open({
      core: { apiKeys: { openAi: true }, ...core, settings: { language: "en", ...core.settings } },
    });
    await opened.page.getByRole("button", { name: "Audio Input", exact: true }).click();
    await opened.page.getByText("Audio Input Settings").waitFor();
    const suspended = () => opened.page.evaluate(() => window.__fakeCore.state.hotkeys.suspended);
    return { ...opened, suspended };
  }

  const recorder = (page, id) => page.locator(`[data-binding-id=${id}]`);

  async function startRecording(page, id) {
    await recorder(page, id).click();
    await page.waitForFunction((binding) => document.querySelector(`[data-binding-id=${binding}]`)?.getAttribute("aria-pressed") === "true", id);
  }

  it("records Ctrl+Shift+K released in any order as one change, resuming only the other binding", async () => {
    const { page, calls, problems, violations } = await openAudio();
    await startRecording(page, "toggle");
    assert.deepEqual(await calls("suspend_hotkey_binding"), [
      { cmd: "suspend_hotkey_binding", args: { id: "toggle" } },
      { cmd: "suspend_hotkey_binding", args: { id: "ptt" } },
    ]);
    assert.equal(await recorder(page, "toggle").innerText(), "Press a key...");

    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    assert.equal(await recorder(page, "toggle").innerText(), "Ctrl + Shift + ...");
    await page.keyboard.down("KeyK");
    assert.equal(await recorder(page, "toggle").innerText(), "Ctrl + Shift + K");
    await page.keyboard.up("Control");
    await page.keyboard.up("KeyK");
    assert.deepEqual(await calls("change_hotkey_binding"), []);
    await page.keyboard.up("Shift");

    await page.waitForFunction(() => document.querySelector("[data-binding-id=toggle]")?.getAttribute("aria-pressed") === "false");
    await recorder(page, "toggle").filter({ hasText: "Ctrl + Shift + K" }).waitFor();
    assert.deepEqual(await calls("change_hotkey_binding"), [
      { cmd: "change_hotkey_binding", args: { id: "toggle", key: "KeyK", modifiers: ["Ctrl", "Shift"] } },
    ]);
    await page.waitForFunction(() => window.__fakeCore.state.hotkeys.suspended.length === 0);
    assert.deepEqual(await calls("resume_hotkey_binding"), [{ cmd: "resume_hotkey_binding", args: { id: "ptt" } }]);
    assert.equal(await page.evaluate(() => window.__fakeCore.state.settings.toggleHotkeyKey), "KeyK");
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("commits nothing for a key alone, and Escape resumes both bindings", async () => {
    const { page, calls, suspended } = await openAudio();
    await startRecording(page, "toggle");
    await page.keyboard.press("KeyK");
    assert.equal(await recorder(page, "toggle").innerText(), "K");

    assert.deepEqual(await calls("change_hotkey_binding"), []);
    assert.equal(await recorder(page, "toggle").getAttribute("aria-pressed"), "true");
    assert.deepEqual(await suspended(), ["toggle", "ptt"]);

    await page.keyboard.press("Escape");
    await recorder(page, "toggle").filter({ hasText: "Ctrl + Shift + Space" }).waitFor();
    await page.waitForFunction(() => window.__fakeCore.state.hotkeys.suspended.length === 0);
    assert.deepEqual(await calls("resume_hotkey_binding"), [
      { cmd: "resume_hotkey_binding", args: { id: "toggle" } },
      { cmd: "resume_hotkey_binding", args: { id: "ptt" } },
    ]);
    assert.deepEqual(await calls("change_hotkey_binding"), []);
    await page.close();
  });

  it("shows Ctrl with a pending key for the numeric keypad", async () => {
    const { page, calls } = await openAudio();
    await startRecording(page, "ptt");
    await page.keyboard.down("Control");
    await page.keyboard.press("Numpad1");
    assert.equal(await recorder(page, "ptt").innerText(), "Ctrl + ...");
    await page.keyboard.up("Control");
    assert.equal(await recorder(page, "ptt").getAttribute("aria-pressed"), "true");
    assert.deepEqual(await calls("change_hotkey_binding"), []);
    await page.keyboard.press("Escape");
    await page.close();
  });

  it("shows a refused binding's text in the interface language, resumes both bindings, and clears the text on the next recording", async () => {
    const { page, calls, suspended } = await openAudio();
    await startRecording(page, "ptt");
    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    await page.keyboard.down("Space");
    await page.keyboard.up("Space");
    await page.keyboard.up("Shift");
    await page.keyboard.up("Control");
    await page.getByText("This key combination is already in use").waitFor();
    await page.waitForFunction(() => window.__fakeCore.callsOf("resume_hotkey_binding").length === 2);
    assert.deepEqual(await calls("resume_hotkey_binding"), [
      { cmd: "resume_hotkey_binding", args: { id: "ptt" } },
      { cmd: "resume_hotkey_binding", args: { id: "toggle" } },
    ]);
    assert.deepEqual(await suspended(), []);
    assert.equal(await recorder(page, "ptt").innerText(), "Ctrl + Shift + A");

    await startRecording(page, "ptt");
    assert.equal(await page.getByText("This key combination is already in use").count(), 0);
    await page.keyboard.press("Escape");
    await page.close();
  });

  it("cancels on a click elsewhere but not on its own reset button, which restores the default", async () => {
    const { page, calls } = await openAudio({
      settings: { toggleHotkeyKey: "KeyJ", toggleHotkeyModifiers: '["Alt"]' },
    });
    await recorder(page, "toggle").filter({ hasText: "Alt + J" }).waitFor();
    await startRecording(page, "toggle");
    const resetButtons = page.getByRole("button", { name: "Reset to default" });
    await resetButtons.nth(0).click();
    await recorder(page, "toggle").filter({ hasText: "Press a key..." }).waitFor();
    assert.deepEqual(await calls("reset_hotkey_binding"), [{ cmd: "reset_hotkey_binding", args: { id: "toggle" } }]);
    assert.deepEqual(await calls("resume_hotkey_binding"), []);

    await page.getByText("Audio Input Settings").click();
    await recorder(page, "toggle").filter({ hasText: "Ctrl + Shift + Space" }).waitFor();
    await page.waitForFunction(() => window.__fakeCore.state.hotkeys.suspended.length === 0);
    assert.deepEqual(await calls("resume_hotkey_binding"), [
      { cmd: "resume_hotkey_binding", args: { id: "toggle" } },
      { cmd: "resume_hotkey_binding", args: { id: "ptt" } },
    ]);
    await page.close();
  });

  it("resumes the binding when another page is opened while recording", async () => {
    const { page, suspended } = await openAudio();
    await startRecording(page, "ptt");
    assert.deepEqual(await suspended(), ["ptt", "toggle"]);
    await page.keyboard.press("Escape");
    await startRecording(page, "ptt");
    // Leaving through the keyboard is impossible while recording; a navigate-tab from the core is not.
    await page.evaluate(() => window.__fakeCore.emit("navigate-tab", "general"));
    await page.waitForFunction(() => window.__fakeCore.state.hotkeys.suspended.length === 0);
    assert.deepEqual(await suspended(), []);
    await page.close();
  });

  it("lists the microphones with Default first, stores Default as null and a device by its name", async () => {
    const { page, calls, emit } = await openAudio({
      settings: { microphoneDeviceId: "USB Mic" },
      audioDevices: [
        { name: "USB Mic", is_default: false },
        { name: "Built-in", is_default: true },
      ],
    });
    const list = page.getByRole("combobox", { name: "Microphone device" });
    await list.locator("option", { hasText: "Default - Built-in" }).waitFor({ state: "attached" });
    assert.deepEqual(await list.locator("option").allInnerTexts(), ["Default", "USB Mic", "Default - Built-in"]);
    assert.equal(await list.inputValue(), "USB Mic");

    await list.selectOption({ label: "Default" });
    await page.waitForFunction(() => window.__fakeCore.state.settings.microphoneDeviceId === null);
    await list.selectOption({ label: "Default - Built-in" });
    await page.waitForFunction(() => window.__fakeCore.state.settings.microphoneDeviceId === "Built-in");
    const stored = (await calls("update_setting")).map((call) => [call.args.key, call.args.value]);
    assert.deepEqual(stored, [
      ["microphone_device_id", "null"],
      ["microphone_device_id", '"Built-in"'],
    ]);

    // The list is asked for again with the language, so the prefix follows it.
    await page.evaluate(() => {
      window.__fakeCore.state.settings.language = "ja";
    });
    await emit("settings-changed", "language");
    await page.getByRole("combobox", { name: "マイクデバイス" }).locator("option", { hasText: "デフォルト - Built-in" }).waitFor({ state: "attached" });
    assert.equal((await calls("list_audio_devices")).length, 2);
    await page.close();
  });

  it("offers only Default when the devices cannot be listed, and keeps an unplugged device selectable", async () => {
    const { page, problems } = await openAudio({
      settings: { microphoneDeviceId: "Old Mic" },
      failures: { list_audio_devices: "デバイス一覧の取得に失敗しました" },
    });
    const list = page.getByRole("combobox", { name: "Microphone device" });
    await page.waitForFunction(() => window.__fakeCore.callsOf("list_audio_devices").length === 1);
    await page.waitForFunction(() => document.querySelectorAll("select option").length === 2);
    assert.deepEqual(await list.locator("option").allInnerTexts(), ["Default", "Old Mic"]);
    assert.equal(await list.inputValue(), "Old Mic");
    assert.ok(problems.some((text) => text.startsWith("Failed to list devices:")), problems.join("\n"));
    await page.close();
  });

  it("turns the online status into the warning once the key is known to be missing", async () => {
    const { page } = await openAudio({ apiKeys: { openAi: false }, held: ["get_api_key_exists"] });
    await page.locator(".status-notice--info", { hasText: "Online model: whisper-1" }).waitFor();
    await page.evaluate(() => window.__fakeCore.release("get_api_key_exists"));
    await page
      .locator(".status-notice--warning", { hasText: "API key is not configured (set it in AI Models settings)" })
      .waitFor();
    await page.close();
  });

  it("shows the offline model, and the accessibility warning only for a denied permission", async () => {
    const { page } = await openAudio({
      settings: { transcriptionMode: "offline", offlineModel: "sensevoice-small" },
      shortcutStatus: { fallback_reason: "permission_denied" },
    });
    await page.locator(".status-notice--info", { hasText: "Offline model: sensevoice-small" }).waitFor();
    await page.getByText("Push-to-Talk is unavailable").waitFor();
    await page.getByRole("button", { name: "Open System Settings" }).click();
    await page.waitForFunction(() => window.__fakeCore.callsOf("open_accessibility_settings").length === 1);
    await page.close();

    const fallback = await openAudio({ shortcutStatus: { fallback_reason: "api_failure" } });
    await recorder(fallback.page, "ptt").waitFor();
    await fallback.page.waitForFunction(() => window.__fakeCore.callsOf("get_shortcut_status").length === 1);
    assert.equal(await fallback.page.getByText("Push-to-Talk is unavailable").count(), 0);
    assert.deepEqual(await fallback.calls("open_accessibility_settings"), []);
    await fallback.page.close();
  });

  it("says which binding does nothing and why, refuses a combination another program holds, and a free one works", async () => {
    const held = [{ key: "Space", modifiers: ["Ctrl", "Shift"] }, { key: "KeyK", modifiers: ["Ctrl", "Shift"] }];
    const unavailable = "Not working: this key combination cannot be registered. Another application is using it, or the keyboard lacks one of its keys.";
    const { page, calls } = await openAudio({ heldCombinations: held });
    const problems = page.locator(".hotkey-problem");
    await problems.filter({ hasText: unavailable }).waitFor();
    assert.deepEqual(await problems.allInnerTexts(), [unavailable]);
    // Under the toggle row, before the push-to-talk row.
    assert.equal(
      await page.evaluate(() => {
        const problem = document.querySelector(".hotkey-problem");
        const toggle = document.querySelector("[data-binding-id=toggle]");
        const ptt = document.querySelector("[data-binding-id=ptt]");
        const after = (a, b) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
        return after(toggle, problem) && after(problem, ptt);
      }),
      true,
    );

    const record = async (key) => {
      await startRecording(page, "toggle");
      await page.keyboard.down("Control");
      await page.keyboard.down("Shift");
      await page.keyboard.press(key);
      await page.keyboard.up("Shift");
      await page.keyboard.up("Control");
      await page.waitForFunction(() => window.__fakeCore.state.hotkeys.suspended.length === 0);
    };
    await record("KeyK");
    await page.getByText("Another application is using this key combination").waitFor();
    assert.equal(await recorder(page, "toggle").innerText(), "Ctrl + Shift + Space");
    assert.equal(await problems.count(), 1);

    await record("KeyJ");
    await recorder(page, "toggle").filter({ hasText: "Ctrl + Shift + J" }).waitFor();
    await problems.first().waitFor({ state: "detached" });
    assert.equal(await page.getByText("Another application is using this key combination").count(), 0);
    assert.equal((await calls("change_hotkey_binding")).length, 2);
    await page.close();

    // In Japanese, and for both rows when no hotkey backend could start.
    const none = await chromium.open({
      core: { apiKeys: { openAi: true }, settings: { language: "ja" }, shortcutStatus: { implementation: "none" } },
    });
    await none.page.getByRole("button", { name: "音声入力", exact: true }).click();
    await none.page.getByText("音声入力設定").waitFor();
    const noBackend = "動作していません: このデスクトップではホットキーの仕組みを開始できませんでした（ログを確認してください）。";
    await none.page.locator(".hotkey-problem").nth(1).waitFor();
    assert.deepEqual(await none.page.locator(".hotkey-problem").allInnerTexts(), [noBackend, noBackend]);
    await none.page.close();
  });

  it("keeps the hotkey rows without recorders when the bindings cannot be read", async () => {
    const { page } = await openAudio({ failures: { get_hotkey_bindings: "database is locked" } });
    await page.getByText("Push-to-Talk hotkey").waitFor();
    await page.waitForFunction(() => window.__fakeCore.callsOf("get_hotkey_bindings").length === 1);
    assert.equal(await page.locator("[data-binding-id]").count(), 0);
    await page.close();
  });

  it("greys the threshold slider while auto-stop is off and stores each step", async () => {
    const { page, calls } = await openAudio({ settings: { silenceAutoStop: false, silenceThresholdSec: 4 } });
    const slider = page.getByRole("slider", { name: "Silence threshold" });
    assert.equal(await slider.isDisabled(), true);
    await page.getByText("4 sec", { exact: true }).waitFor();
    await page.getByRole("switch", { name: "Silence auto-stop" }).click();
    await page.waitForFunction(() => !document.querySelector("input[type=range]").disabled);
    assert.equal(await slider.inputValue(), "4");
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    await page.getByText("5 sec", { exact: true }).waitFor();
    const stored = (await calls("update_setting")).map((call) => [call.args.key, call.args.value]);
    assert.deepEqual(stored, [
      ["silence_auto_stop", "true"],
      ["silence_threshold_sec", "5"],
    ]);
    await page.close();
  });
});
