import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../bindings/types";
import { renderWithCore } from "../testing/render";
import { WidgetWindow } from "./WidgetWindow";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  document.documentElement.classList.remove("widget-window");
});

// Time passes in small steps, each its own act, so that effects scheduled by one timer run before
// the next timer is due (as in the page).
async function advance(ms: number) {
  for (let left = ms; left >= 0; left -= 5) {
    const step = Math.min(5, left);
    await act(async () => void (await vi.advanceTimersByTimeAsync(step)));
    if (step === 0) break;
  }
}

async function openWindow(settings: Partial<Settings> = {}, scaleFactor = 1) {
  const rendered = renderWithCore(<WidgetWindow />, { settings, scaleFactor });
  await advance(0);
  await advance(0);
  return rendered;
}

const visibility = (core: { callsOf(cmd: string): { args: Record<string, unknown> }[] }) =>
  core.callsOf("set_widget_visible").map((call) => call.args.visible);

describe("WidgetWindow visibility", () => {
  it("shows once at start, then hides for good with the stored preset hidden", async () => {
    const { core } = await openWindow({ widgetDisplayPreset: "hidden", widgetCompactMode: true });
    expect(screen.getByTestId("widget-root").className).toContain("widget-exit");
    await advance(200);
    core.setRecordingState("recording");
    await advance(1000);
    expect(visibility(core)).toEqual([true, false]);
    expect(core.window.width).toBe(200);
  });

  it("with recording only: shows while recording and hides when processing begins", async () => {
    const { core } = await openWindow({ widgetDisplayPreset: "recording_only" });
    await advance(200);
    core.setRecordingState("recording");
    await advance(300);
    expect(screen.getByTestId("widget-root").className).toBe("widget-root");
    core.setRecordingState("processing");
    await advance(300);
    expect(visibility(core)).toEqual([true, false, true, false]);
  });

  it("with a custom range processing..result: shows for processing and the result, hides back at idle", async () => {
    const { core } = await openWindow({ widgetDisplayPreset: "custom", widgetDisplayFrom: "processing" });
    await advance(200);
    core.setRecordingState("recording");
    await advance(100);
    core.setRecordingState("processing");
    await advance(100);
    core.emit("transcription-error", "api_error");
    await advance(100);
    core.setRecordingState("idle");
    await advance(5000);
    expect(visibility(core)).toEqual([true, false, true]);
    await advance(5000);
    await advance(200);
    expect(visibility(core)).toEqual([true, false, true, false]);
  });

  it("decides anew when the preset changes, and ignores a theme it does not know", async () => {
    const { core } = await openWindow();
    core.state.settings.widgetDisplayPreset = "hidden";
    core.emit("widget-display-preset-changed", true);
    core.emit("widget-theme-changed", "dark");
    core.emit("widget-theme-changed", "purple");
    await advance(300);
    expect(visibility(core)).toEqual([true, false]);
    expect(screen.getByTestId("widget-bar").className).toContain("widget-theme-dark");
  });

  it("follows the core hiding the window and storing the preset, so that choosing always again shows it", async () => {
    const { core } = await openWindow();
    await advance(300);
    // The tray's or the widget menu's item: the core hides the window itself and stores the preset.
    core.state.settings.widgetDisplayPreset = "hidden";
    core.emit("settings-changed", "widget_display_preset");
    await advance(300);
    core.setRecordingState("recording");
    await advance(300);
    expect(visibility(core)).toEqual([true, false]);
    // The user picks "always" again on the General page.
    core.state.settings.widgetDisplayPreset = "always";
    core.emit("widget-display-preset-changed", true);
    await advance(300);
    expect(visibility(core)).toEqual([true, false, true]);
  });
});

describe("WidgetWindow compact form", () => {
  it("shrinks around its centre at start, lets clicks through except over the strip, and grows at once for a recording", async () => {
    const { core } = await openWindow({ widgetCompactMode: true }, 1.5);
    await advance(300);
    expect([core.window.x, core.window.y, core.window.width, core.window.height]).toEqual([175, 217, 100, 8]);
    expect(core.window.ignoreCursor).toBe(true);

    core.window.cursorOverBar = true;
    await advance(60);
    expect(core.window.ignoreCursor).toBe(false);
    core.window.cursorOverBar = false;
    await advance(60);
    expect(core.window.ignoreCursor).toBe(true);

    core.setRecordingState("recording");
    await advance(10);
    expect([core.window.x, core.window.y, core.window.width, core.window.height]).toEqual([100, 200, 200, 30]);
    expect(core.window.ignoreCursor).toBe(false);

    core.setRecordingState("processing");
    await advance(10);
    core.emit("transcription-complete", "done");
    await advance(219);
    expect(core.window.width).toBe(200);
    await advance(20);
    expect([core.window.x, core.window.y, core.window.width]).toEqual([175, 217, 100]);
    expect(screen.queryByText("done")).toBeNull();
  });

  it("follows the compact setting's event and logs a failed resize", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { core } = await openWindow();
    core.fail("plugin:window|set_size", "no window");
    core.emit("widget-compact-mode-changed", true);
    await advance(300);
    expect(warn).toHaveBeenCalledWith("Failed to toggle compact mode:", "no window");
  });
});
