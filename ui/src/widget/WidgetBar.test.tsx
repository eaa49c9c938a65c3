import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeCore } from "../testing/fakeCore";
import { renderWithCore } from "../testing/render";
import { WidgetBar, type WidgetBarProps } from "./WidgetBar";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const bar = () => screen.getByTestId("widget-bar");

async function openBar(props: WidgetBarProps = {}) {
  const onStateChange = vi.fn();
  const rendered = renderWithCore(<WidgetBar onStateChange={onStateChange} {...props} />);
  await settle();
  return { ...rendered, onStateChange };
}

async function recordingState(core: FakeCore, state: "idle" | "recording" | "processing") {
  core.setRecordingState(state);
  await settle();
}

describe("WidgetBar display", () => {
  it("follows one dictation: recording with its timer, processing with the frozen timer, the text, then idle", async () => {
    const { core, onStateChange } = await openBar();
    expect(bar().textContent).toBe("Tamberly");

    await recordingState(core, "recording");
    expect(bar().dataset.state).toBe("recording");
    expect(screen.getByTestId("widget-meter")).toBeTruthy();
    await advance(65_000);
    expect(screen.getByTestId("widget-timer").textContent).toBe("1:05");

    await recordingState(core, "processing");
    await advance(5000);
    expect(screen.getByTestId("widget-dots")).toBeTruthy();
    expect(screen.getByTestId("widget-timer").textContent).toBe("1:05");

    core.emit("transcription-complete", "こんにちは");
    await settle();
    await recordingState(core, "idle");
    expect(screen.getByTestId("widget-result").textContent).toBe("こんにちは");
    await advance(9_999);
    expect(bar().dataset.state).toBe("complete");
    await advance(1);
    expect(bar().textContent).toBe("Tamberly");
    expect(onStateChange.mock.calls.map(([state]) => state)).toEqual([
      "idle",
      "recording",
      "processing",
      "complete",
      "idle",
    ]);
  });

  it("restarts the 10 s for a second result and drops a shown result when recording starts", async () => {
    const { core } = await openBar();
    core.emit("transcription-complete", "first");
    await settle();
    await advance(8000);
    core.emit("transcription-complete", "second");
    await settle();
    await advance(8000);
    expect(screen.getByTestId("widget-result").textContent).toBe("second");
    await advance(2000);
    expect(bar().dataset.state).toBe("idle");

    core.emit("transcription-complete", "third");
    await settle();
    await recordingState(core, "recording");
    await advance(10_000);
    expect(bar().dataset.state).toBe("recording");
    expect(screen.getByTestId("widget-timer").textContent).toBe("0:10");
  });

  it.each([
    ["mic_not_found", "Mic not found"],
    ["ollama_timeout", "Translation Timeout"],
    ["unknown", "Error"],
    ["disk_on_fire", "Error"],
  ])("shows the error text for %s for 10 s", async (code, text) => {
    const { core } = await openBar();
    core.emit("transcription-error", code);
    await settle();
    expect(screen.getByTestId("widget-error").textContent).toBe(text);
    await advance(10_000);
    expect(bar().dataset.state).toBe("idle");
  });

  it("returns to idle 3 s after the core went idle without a result, and at once after a too-short recording", async () => {
    const { core } = await openBar();
    await recordingState(core, "processing");
    await recordingState(core, "idle");
    await advance(2999);
    expect(bar().dataset.state).toBe("processing");
    await advance(1);
    expect(bar().dataset.state).toBe("idle");

    await recordingState(core, "recording");
    await advance(3000);
    await recordingState(core, "idle");
    expect(bar().dataset.state).toBe("idle");
    await recordingState(core, "recording");
    expect(screen.getByTestId("widget-timer").textContent).toBe("0:00");
  });

  it("picks up a state change it missed through the poll", async () => {
    const { core } = await openBar();
    core.setRecordingState("recording");
    // Only the poll sees it: the event is dropped before it is delivered.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(bar().dataset.state).toBe("recording");
  });
});

describe("WidgetBar pointer", () => {
  it.each([
    ["a move of exactly 5 px is a click", 3, 4, 1, 0],
    ["a move of 6 px drags instead", 6, 0, 0, 1],
  ])("%s", async (_case, dx, dy, toggles, drags) => {
    const { core } = await openBar();
    fireEvent.pointerDown(bar(), { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(bar(), { clientX: 10 + dx, clientY: 10 + dy });
    fireEvent.pointerUp(bar(), { button: 0, clientX: 10 + dx, clientY: 10 + dy });
    await settle();
    expect(core.callsOf("toggle_recording")).toHaveLength(toggles);
    expect(core.callsOf("plugin:window|start_dragging")).toHaveLength(drags);
  });

  it("ignores clicks while processing and other buttons, and asks for the menu on a right click", async () => {
    const { core } = await openBar();
    fireEvent.pointerDown(bar(), { button: 2, clientX: 10, clientY: 10 });
    fireEvent.pointerUp(bar(), { button: 2, clientX: 10, clientY: 10 });
    fireEvent.contextMenu(bar());
    await recordingState(core, "processing");
    fireEvent.pointerDown(bar(), { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerUp(bar(), { button: 0, clientX: 10, clientY: 10 });
    await settle();
    expect(core.callsOf("toggle_recording")).toHaveLength(0);
    expect(core.callsOf("show_widget_context_menu")).toHaveLength(1);
  });

  it("copies the result without toggling recording", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { core } = await openBar();
    core.emit("transcription-complete", "結果");
    await settle();
    const copy = screen.getByRole("button", { name: "Copy the result" });
    fireEvent.pointerDown(copy, { button: 0, clientX: 190, clientY: 15 });
    fireEvent.pointerUp(copy, { button: 0, clientX: 190, clientY: 15 });
    fireEvent.click(copy);
    await settle();
    expect(writeText).toHaveBeenCalledWith("結果");
    expect(core.callsOf("toggle_recording")).toHaveLength(0);
  });

  it("saves the position 500 ms after the last move", async () => {
    const { core } = await openBar();
    core.emit("window-moved", { x: 1, y: 1 });
    await advance(400);
    core.window.x = 640;
    core.window.y = 20;
    core.emit("window-moved", { x: 640, y: 20 });
    await advance(499);
    expect(core.callsOf("save_widget_position")).toHaveLength(0);
    await advance(1);
    await advance(10);
    expect(core.callsOf("save_widget_position").map((call) => call.args)).toEqual([{ x: 640, y: 20 }]);
  });
});

describe("WidgetBar compact form", () => {
  it("collapses to the strip 220 ms after compact turns on, clearing a result, and expands at once", async () => {
    const { core, rerender, onStateChange } = await openBar();
    core.emit("transcription-complete", "text");
    await settle();
    rerender(<WidgetBar compactMode onStateChange={onStateChange} />);
    await settle();
    expect(bar().className).toContain("widget-collapse");
    expect(bar().dataset.state).toBe("idle");
    await advance(220);
    expect(bar().className).toContain("widget-strip");
    rerender(<WidgetBar compactMode={false} onStateChange={onStateChange} />);
    expect(bar().className).toContain("widget-pill");
    expect(bar().className).toContain("widget-expand");
    await advance(350);
    expect(bar().className).not.toContain("widget-expand");
  });
});
