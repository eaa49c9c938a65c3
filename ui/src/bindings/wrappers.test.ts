import { afterEach, describe, expect, it, vi } from "vitest";
import { apiKeyExists, fetchAudioDevices, fetchSettings, openUrl, writeSetting } from "./commands";
import { uiLog } from "./log";

afterEach(() => {
  delete window.__host;
  vi.restoreAllMocks();
});

function hostAnswering(answer: (cmd: string) => Promise<unknown>) {
  const invoke = vi.fn((cmd: string) => answer(cmd));
  window.__host = { invoke, listen: vi.fn() };
  return invoke;
}

describe("wrapper functions", () => {
  it("throw the core's error text where the bindings would answer an error result", async () => {
    hostAnswering(async () => Promise.reject("不正な設定キー: Language"));
    await expect(writeSetting("Language", '"en"')).rejects.toThrow("不正な設定キー: Language");
    await expect(fetchSettings()).resolves.toEqual({ status: "error", error: "不正な設定キー: Language" });
  });

  it("hand back the value on success", async () => {
    const invoke = hostAnswering(async (cmd) => (cmd === "list_audio_devices" ? [{ name: "USB Mic", is_default: true }] : true));
    await expect(fetchAudioDevices()).resolves.toEqual([{ name: "USB Mic", is_default: true }]);
    await expect(apiKeyExists()).resolves.toBe(true);
    await expect(writeSetting("language", '"en"')).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("update_setting", { key: "language", value: '"en"' });
  });

  it("open addresses through the opener plugin", async () => {
    const invoke = hostAnswering(async () => null);
    await openUrl("https://example.com/");
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url: "https://example.com/", with: undefined });
  });
});

describe("uiLog", () => {
  it("writes errors and warnings and keeps info and debug quiet", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const failure = new Error("x");
    uiLog.error("Settings load failed:", failure);
    uiLog.warn("Slow answer:", 3);
    uiLog.info("hidden");
    uiLog.debug("hidden");
    expect(error).toHaveBeenCalledWith("Settings load failed:", failure);
    expect(warn).toHaveBeenCalledWith("Slow answer:", 3);
    expect(info).not.toHaveBeenCalled();
    expect(debug).not.toHaveBeenCalled();
    expect(log).not.toHaveBeenCalled();
  });
});
