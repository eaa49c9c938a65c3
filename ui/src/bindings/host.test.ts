import { afterEach, describe, expect, it, vi } from "vitest";
import { emitEvent, invokeCommand, subscribeEvent } from "./host";
import { commands } from "./commands";

afterEach(() => {
  delete window.__host;
});

describe("host bindings", () => {
  it("passes name and named arguments through unchanged", async () => {
    const invoke = vi.fn(async () => ({ ok: 1 }));
    window.__host = { invoke, listen: vi.fn() };
    await expect(invokeCommand("download_model", { modelId: "base" })).resolves.toEqual({ ok: 1 });
    expect(invoke).toHaveBeenCalledWith("download_model", { modelId: "base" });
  });

  it("sends page events through the event plugin", async () => {
    const invoke = vi.fn(async () => null);
    window.__host = { invoke, listen: vi.fn() };
    await emitEvent("widget-theme-changed", "dark");
    expect(invoke).toHaveBeenCalledWith("plugin:event|emit", { event: "widget-theme-changed", payload: "dark" });
  });

  it("hands back the unsubscribe function of the host", async () => {
    const unlisten = vi.fn();
    window.__host = { invoke: vi.fn(), listen: vi.fn(async () => unlisten) };
    const stop = await subscribeEvent("settings-changed", () => {});
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });

  it("turns a command error into an error result and a page failure into a throw", async () => {
    window.__host = { invoke: vi.fn(async () => Promise.reject("APIエラー: 401")), listen: vi.fn() };
    await expect(commands.getAppVersion()).resolves.toEqual({ status: "error", error: "APIエラー: 401" });
    window.__host = { invoke: vi.fn(async () => Promise.reject(new TypeError("broken"))), listen: vi.fn() };
    await expect(commands.getAppVersion()).rejects.toThrow("broken");
  });

  it("fails clearly without a host", () => {
    expect(() => invokeCommand("get_app_version")).toThrow("desktop host is not available");
  });
});
