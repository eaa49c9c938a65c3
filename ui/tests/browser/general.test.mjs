// The general page in Chromium with the fake core: the widget's display range, the switches, the
// auto-start command, the menu-item table and the output choices.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useChromium } from "./support.mjs";

describe("general page in Chromium", () => {
  const chromium = useChromium();

  async function openGeneral(core = {}, userAgent) {
    const opened = await chromium.open({ core: { ...core, settings: { language: "en", ...core.settings } } });
    if (userAgent) {
      await opened.page.addInitScript((text) => {
        Object.defineProperty(navigator, "userAgent", { get: () => text });
      }, userAgent);
      await opened.page.reload();
    }
    await opened.page.getByText("General Settings").waitFor();
    const stored = async () => (await opened.calls("update_setting")).map((call) => [call.args.key, call.args.value]);
    const settings = () => opened.page.evaluate(() => window.__fakeCore.state.settings);
    return { ...opened, stored, settings };
  }

  const select = (page, name) => page.getByRole("combobox", { name, exact: true });
  const options = (page, name) => select(page, name).locator("option").allInnerTexts();

  it("keeps the custom range from ending before it starts, in two writes", async () => {
    const { page, stored, settings, calls, problems, violations } = await openGeneral({
      settings: { widgetDisplayPreset: "always", widgetDisplayFrom: "idle", widgetDisplayTo: "processing" },
    });
    assert.equal(await select(page, "Display from").count(), 0);
    await select(page, "Widget display").selectOption("custom");
    await select(page, "Display from").waitFor();
    assert.deepEqual(await options(page, "Display to"), ["Idle", "Recording", "Processing", "Result"]);

    await select(page, "Display from").selectOption("recording");
    await page.waitForFunction(() => window.__fakeCore.state.settings.widgetDisplayFrom === "recording");
    await page.waitForFunction(() => document.querySelectorAll("select[aria-label='Display to'] option").length === 3);
    assert.deepEqual(await options(page, "Display to"), ["Recording", "Processing", "Result"]);

    await select(page, "Display from").selectOption("result");
    await page.waitForFunction(() => window.__fakeCore.state.settings.widgetDisplayTo === "result");
    await page.waitForFunction(() => document.querySelectorAll("select[aria-label='Display to'] option").length === 1);
    assert.deepEqual(await options(page, "Display to"), ["Result"]);

    await select(page, "Widget display").selectOption("hidden");
    await select(page, "Display from").waitFor({ state: "detached" });
    assert.deepEqual(await stored(), [
      ["widget_display_preset", '"custom"'],
      ["widget_display_from", '"recording"'],
      ["widget_display_from", '"result"'],
      ["widget_display_to", '"result"'],
      ["widget_display_preset", '"hidden"'],
    ]);
    const { widgetDisplayFrom, widgetDisplayTo } = await settings();
    assert.deepEqual([widgetDisplayFrom, widgetDisplayTo], ["result", "result"]);
    // Every change of the range is announced to the widget.
    const announced = (await calls("plugin:event|emit")).filter((call) => call.args.event === "widget-display-preset-changed");
    assert.equal(announced.length, 5);
    assert.deepEqual(await violations(), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("offers the compact mode only where the widget shows while idle, and the theme unless hidden", async () => {
    const { page } = await openGeneral({ settings: { widgetDisplayFrom: "recording", widgetDisplayTo: "result" } });
    const compact = page.getByRole("switch", { name: "Compact widget mode" });
    const theme = select(page, "Widget theme");
    const expectations = [
      ["always", null, true, true],
      ["recording_only", null, false, true],
      ["hidden", null, false, false],
      ["custom", null, false, true],
      ["custom", "idle", true, true],
      ["always", null, true, true],
    ];
    for (const [preset, from, compactEnabled, themeEnabled] of expectations) {
      await select(page, "Widget display").selectOption(preset);
      if (from) await select(page, "Display from").selectOption(from);
      await page.waitForFunction(
        ([value, start]) =>
          window.__fakeCore.state.settings.widgetDisplayPreset === value &&
          (!start || window.__fakeCore.state.settings.widgetDisplayFrom === start),
        [preset, from],
      );
      await page.waitForFunction(
        ([value]) => document.querySelector("select[aria-label='Widget display']").value === value,
        [preset],
      );
      assert.equal(await compact.isEnabled(), compactEnabled, `compact mode for ${preset} ${from ?? ""}`);
      assert.equal(await theme.isEnabled(), themeEnabled, `theme for ${preset}`);
    }
    await page.close();
  });

  it("sets auto-start through its own command and shows the reloaded state; a failure changes nothing", async () => {
    const { page, calls } = await openGeneral({ settings: { autoStart: true } });
    const toggle = page.getByRole("switch", { name: "Auto-start on boot" });
    const loads = (await calls("get_settings")).length;
    await toggle.click();
    await page.waitForFunction(() => document.querySelector("[aria-label='Auto-start on boot']").getAttribute("aria-checked") === "false");
    assert.deepEqual(await calls("set_auto_start"), [{ cmd: "set_auto_start", args: { enabled: false } }]);
    assert.equal((await calls("get_settings")).length, loads + 1);
    assert.deepEqual(await calls("update_setting"), []);

    await page.evaluate(() => window.__fakeCore.fail("set_auto_start", "自動起動の登録に失敗しました"));
    const logged = page.waitForEvent("console", (message) => message.text().startsWith("Auto start setting failed:"));
    await toggle.click();
    assert.match((await logged).text(), /自動起動の登録に失敗しました/);
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    assert.equal((await calls("get_settings")).length, loads + 1);
    await page.close();
  });

  it("stores the switches, the menu items and the output choices, with Off as null", async () => {
    const { page, stored, calls } = await openGeneral({ settings: { autoSubmitKey: "enter" } });
    await page.getByRole("switch", { name: "Start minimized to tray" }).click();
    await page.getByRole("checkbox", { name: "History (Tray)" }).click();
    await page.getByRole("checkbox", { name: "History (Widget)" }).click();
    await select(page, "Paste method").selectOption({ label: "Direct input" });
    assert.equal(await select(page, "Auto-submit").inputValue(), "enter");
    await select(page, "Auto-submit").selectOption({ label: "Off" });
    await page.waitForFunction(() => window.__fakeCore.state.settings.autoSubmitKey === null);
    assert.deepEqual(await stored(), [
      ["start_minimized", "true"],
      ["tray_menu_history", "false"],
      ["widget_menu_history", "true"],
      ["paste_method", '"direct"'],
      ["auto_submit_key", "null"],
    ]);
    // Only the tray menu is rebuilt; the widget's menu is built from the settings when it opens.
    assert.equal((await calls("rebuild_tray_menu")).length, 1);
    assert.equal(await select(page, "Auto-submit").inputValue(), "");
    assert.deepEqual(await options(page, "Auto-submit"), ["Off", "Enter", "Ctrl+Enter", "Cmd+Enter"]);
    await page.close();
  });

  for (const [host, userAgent, shown] of [
    ["an X11 desktop", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", true],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)", true],
    ["a Mac", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
  ]) {
    it(`${shown ? "offers" : "leaves out"} the tray click action on ${host}`, async () => {
      const { page } = await openGeneral({}, userAgent);
      assert.equal(await select(page, "Tray Left-Click Action").count(), shown ? 1 : 0);
      if (shown) {
        await select(page, "Tray Left-Click Action").selectOption({ label: "Toggle Recording" });
        await page.waitForFunction(() => window.__fakeCore.state.settings.trayLeftClickAction === "toggle_recording");
      }
      await page.close();
    });
  }

  it("switches the whole interface, the tray and the widget to the chosen language at once", async () => {
    const { page, calls } = await openGeneral();
    await select(page, "Display Language").selectOption({ label: "Japanese" });
    await page.getByText("一般設定").waitFor();
    await page.getByRole("button", { name: "音声入力", exact: true }).waitFor();
    // The widget window reads the settings again on "settings-changed".
    await page.waitForFunction(() =>
      window.__fakeCore.callsOf("plugin:event|emit").some((call) => call.args.event === "settings-changed"),
    );
    const announced = (await calls("plugin:event|emit")).filter((call) => call.args.event === "settings-changed");
    assert.deepEqual(announced.map((call) => call.args.payload), ["language"]);
    assert.deepEqual(await calls("update_tray_language"), [{ cmd: "update_tray_language", args: { language: "ja" } }]);
    await page.close();
  });
});
