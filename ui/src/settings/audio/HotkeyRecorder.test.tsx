// The recorder never leaves a binding suspended: whatever ends a recording without a new
// binding resumes it, the page going away included.
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderWithCore } from "../../testing/render";
import { HotkeyRecorder } from "./HotkeyRecorder";

const binding = { key: "Space", modifiers: ["Ctrl", "Shift"] };

function renderRecorder(options = {}) {
  const view = renderWithCore(
    <HotkeyRecorder id="toggle" label="Toggle hotkey" binding={binding} onBindingChange={() => {}} onError={() => {}} />,
    options,
  );
  const startRecording = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Toggle hotkey: Ctrl + Shift + Space" }));
    await screen.findByRole("button", { name: "Toggle hotkey: Press a key..." });
    expect(view.core.state.hotkeys.suspended).toEqual(["toggle"]);
  };
  return { ...view, startRecording };
}

describe("HotkeyRecorder", () => {
  it("resumes the binding when it disappears while recording", async () => {
    const { core, unmount, startRecording } = renderRecorder();
    await startRecording();
    unmount();
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
    expect(core.callsOf("resume_hotkey_binding")).toEqual([{ cmd: "resume_hotkey_binding", args: { id: "toggle" } }]);
  });

  it("resumes the binding when the page is left while recording", async () => {
    const { core, startRecording } = renderRecorder();
    await startRecording();
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
    });
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
  });

  it("resumes the binding when it disappears before the suspension was answered", async () => {
    const { core, unmount } = renderRecorder({ held: ["suspend_hotkey_binding"] });
    fireEvent.click(screen.getByRole("button", { name: "Toggle hotkey: Ctrl + Shift + Space" }));
    await waitFor(() => expect(core.callsOf("suspend_hotkey_binding")).toHaveLength(1));
    unmount();
    core.release("suspend_hotkey_binding");
    await waitFor(() => expect(core.callsOf("resume_hotkey_binding")).toHaveLength(1));
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
  });

  it("asks to suspend only once when clicked again while starting", async () => {
    const { core } = renderRecorder({ held: ["suspend_hotkey_binding"] });
    const button = screen.getByRole("button", { name: "Toggle hotkey: Ctrl + Shift + Space" });
    fireEvent.click(button);
    fireEvent.click(button);
    core.release("suspend_hotkey_binding");
    await screen.findByRole("button", { name: "Toggle hotkey: Press a key..." });
    expect(core.callsOf("suspend_hotkey_binding")).toHaveLength(1);
  });
});
