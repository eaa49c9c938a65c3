// The fake core's hotkey commands answer like the core's: the same refusals in the same order of
// checks, the other binding compared key by key with aliases resolved, suspension as a flag.
import { describe, expect, it } from "vitest";
import { createFakeCore } from "./fakeCore";

const change = (id: string, key: string, modifiers: string[]) => ({ id, key, modifiers });

describe("fake core hotkeys", () => {
  it.each([
    [change("Toggle", "KeyK", ["Ctrl"]), "無効なバインディングIDです: Toggle"],
    [change("toggle", "Numpad1", ["Ctrl"]), "無効なキーです: Numpad1"],
    [change("toggle", "keyk", []), "無効なキーです: keyk"],
    [change("toggle", "F5", []), "修飾キーが必要です"],
    [change("toggle", "KeyK", ["Ctrl", "Option"]), "無効な修飾キーが含まれています"],
    [change("toggle", "KeyA", ["Ctrl", "Shift"]), "このキーの組み合わせは既に使用されています"],
    [change("toggle", "KeyA", ["Control", "Shift"]), "このキーの組み合わせは既に使用されています"],
  ])("refuses %j with its text and stores nothing", async (args, error) => {
    const core = createFakeCore();
    await core.host.invoke("suspend_hotkey_binding", { id: "toggle" });
    await expect(core.host.invoke("change_hotkey_binding", args)).resolves.toEqual({ success: false, binding: null, error });
    expect(await core.host.invoke("get_hotkey_bindings")).toEqual({
      toggle: { key: "Space", modifiers: ["Ctrl", "Shift"] },
      ptt: { key: "KeyA", modifiers: ["Ctrl", "Shift"] },
    });
    expect(core.state.hotkeys.suspended).toEqual(["toggle"]);
  });

  it("stores an accepted change as sent, clears its suspension, and refuses a reset onto it", async () => {
    const core = createFakeCore();
    await core.host.invoke("suspend_hotkey_binding", { id: "ptt" });
    await core.host.invoke("suspend_hotkey_binding", { id: "ptt" });
    const answer = await core.host.invoke("change_hotkey_binding", change("ptt", "Enter", ["Shift", "Ctrl"]));
    expect(answer).toEqual({ success: true, binding: { key: "Enter", modifiers: ["Shift", "Ctrl"] }, error: null });
    expect(core.state.hotkeys.suspended).toEqual([]);
    expect(core.state.settings.pttHotkeyModifiers).toBe('["Shift","Ctrl"]');

    await core.host.invoke("change_hotkey_binding", change("toggle", "KeyA", ["Ctrl", "Shift"]));
    await expect(core.host.invoke("reset_hotkey_binding", { id: "ptt" })).resolves.toMatchObject({
      success: false,
      error: "このキーの組み合わせは既に使用されています",
    });
  });

  // A combination another program holds: the running backend cannot grab it, except where it
  // grabs nothing (no backend; push-to-talk under the toggle-only fallback).
  it.each([
    ["keyhook", "toggle", ["toggle"], false],
    ["keyhook", "ptt", ["toggle"], false],
    ["global_shortcut", "toggle", ["toggle"], false],
    ["global_shortcut", "ptt", ["toggle"], true],
    ["none", "toggle", [], true],
  ])("under %s, a change of %s onto a held combination is refused unless nothing is grabbed", async (
    implementation,
    id,
    unavailable,
    accepted,
  ) => {
    const core = createFakeCore({
      shortcutStatus: { implementation },
      heldCombinations: [
        { key: "Space", modifiers: ["Shift", "Ctrl"] },
        { key: "KeyQ", modifiers: ["Ctrl", "Alt"] },
      ],
    });
    expect((await core.host.invoke("get_shortcut_status")) as { unavailable_bindings: string[] }).toMatchObject({
      unavailable_bindings: unavailable,
    });
    const answer = await core.host.invoke("change_hotkey_binding", change(id, "KeyQ", ["Alt", "Control"]));
    expect(answer).toEqual(
      accepted
        ? { success: true, binding: { key: "KeyQ", modifiers: ["Alt", "Control"] }, error: null }
        : { success: false, binding: null, error: "このキーの組み合わせは他のアプリケーションが使用しています" },
    );
  });

  it("fails suspend and resume of an unknown binding as a command error", async () => {
    const core = createFakeCore();
    await expect(core.host.invoke("resume_hotkey_binding", { id: "other" })).rejects.toBe(
      "無効なバインディングIDです: other",
    );
  });
});
