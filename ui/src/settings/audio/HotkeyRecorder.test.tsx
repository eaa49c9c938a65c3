// While the recorder listens neither binding fires; it never leaves one suspended: whatever ends a
// recording resumes both, all but one the core has just replaced, the page going away included.
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { uiI18n } from "../../i18n/instance";
import { renderWithCore } from "../../testing/render";
import { HotkeyRecorder } from "./HotkeyRecorder";

const binding = { key: "Space", modifiers: ["Ctrl", "Shift"] };

// The recorder's button as announced: the binding it sets and its keys, in the interface language.
const buttonName = (keys: string) => uiI18n.t("audio.hotkeyButton", { name: "Toggle hotkey", keys });

function renderRecorder(options = {}) {
  const shown = { errors: [] as (string | null)[] };
  const view = renderWithCore(
    <HotkeyRecorder
      id="toggle"
      label="Toggle hotkey"
      binding={binding}
      onBindingChange={() => {}}
      onError={(error) => shown.errors.push(error)}
    />,
    options,
  );
  const startRecording = async () => {
    fireEvent.click(screen.getByRole("button", { name: buttonName("Ctrl + Shift + Space") }));
    await screen.findByRole("button", { name: buttonName(uiI18n.t("audio.pressKey")) });
    expect([...view.core.state.hotkeys.suspended].sort()).toEqual(["ptt", "toggle"]);
  };
  // Ctrl+Shift+K pressed and released, as the recorder hears it on the window.
  const pressCtrlShiftK = () => {
    const held = { ctrlKey: true, shiftKey: true };
    fireEvent.keyDown(window, { key: "Control", code: "ControlLeft", ctrlKey: true });
    fireEvent.keyDown(window, { key: "Shift", code: "ShiftLeft", ...held });
    fireEvent.keyDown(window, { key: "K", code: "KeyK", ...held });
    fireEvent.keyUp(window, { key: "K", code: "KeyK", ...held });
    fireEvent.keyUp(window, { key: "Shift", code: "ShiftLeft", ctrlKey: true });
    fireEvent.keyUp(window, { key: "Control", code: "ControlLeft" });
  };
  return { ...view, shown, startRecording, pressCtrlShiftK };
}

const resumed = (ids: string[]) => ids.map((id) => ({ cmd: "resume_hotkey_binding", args: { id } }));

describe("HotkeyRecorder", () => {
  it("resumes both bindings when it disappears while recording", async () => {
    const { core, unmount, startRecording } = renderRecorder();
    await startRecording();
    unmount();
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
    expect(core.callsOf("resume_hotkey_binding")).toEqual(resumed(["toggle", "ptt"]));
  });

  it("gives the other binding back after a new one, which the core has made active itself", async () => {
    const { core, startRecording, pressCtrlShiftK } = renderRecorder();
    await startRecording();
    pressCtrlShiftK();
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
    expect(core.callsOf("change_hotkey_binding")).toEqual([
      { cmd: "change_hotkey_binding", args: { id: "toggle", key: "KeyK", modifiers: ["Ctrl", "Shift"] } },
    ]);
    expect(core.callsOf("resume_hotkey_binding")).toEqual(resumed(["ptt"]));
  });

  it.each([
    ["en", "Another application is using this key combination"],
    ["ja", "このキーの組み合わせは他のアプリケーションが使用しています"],
  ])("says in %s why a combination another program holds is refused, and resumes both", async (language, text) => {
    await uiI18n.changeLanguage(language);
    const { core, shown, startRecording, pressCtrlShiftK } = renderRecorder({
      heldCombinations: [{ key: "KeyK", modifiers: ["Shift", "Ctrl"] }],
    });
    await startRecording();
    pressCtrlShiftK();
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
    expect(shown.errors.at(-1)).toBe(text);
    expect(core.callsOf("resume_hotkey_binding")).toEqual(resumed(["toggle", "ptt"]));
    expect(core.state.settings.toggleHotkeyKey).toBe("Space");
  });

  it("resumes both bindings when the page is left while recording", async () => {
    const { core, startRecording } = renderRecorder();
    await startRecording();
    act(() => {
      window.dispatchEvent(new Event("pagehide"));
    });
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
  });

  it("resumes both bindings when it disappears before the suspension was answered", async () => {
    const { core, unmount } = renderRecorder({ held: ["suspend_hotkey_binding"] });
    fireEvent.click(screen.getByRole("button", { name: buttonName("Ctrl + Shift + Space") }));
    await waitFor(() => expect(core.callsOf("suspend_hotkey_binding")).toHaveLength(2));
    unmount();
    core.release("suspend_hotkey_binding");
    await waitFor(() => expect(core.callsOf("resume_hotkey_binding")).toHaveLength(2));
    await waitFor(() => expect(core.state.hotkeys.suspended).toEqual([]));
  });

  it("asks to suspend each binding only once when clicked again while starting", async () => {
    const { core } = renderRecorder({ held: ["suspend_hotkey_binding"] });
    const button = screen.getByRole("button", { name: buttonName("Ctrl + Shift + Space") });
    fireEvent.click(button);
    fireEvent.click(button);
    core.release("suspend_hotkey_binding");
    await screen.findByRole("button", { name: buttonName(uiI18n.t("audio.pressKey")) });
    expect(core.callsOf("suspend_hotkey_binding")).toEqual([
      { cmd: "suspend_hotkey_binding", args: { id: "toggle" } },
      { cmd: "suspend_hotkey_binding", args: { id: "ptt" } },
    ]);
  });
});
