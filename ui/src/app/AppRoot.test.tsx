import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { AppRoot, isWidgetRoute } from "./AppRoot";
import type { Host } from "../bindings/host";

function installHost(invoke: Host["invoke"]): void {
  window.__host = { invoke, listen: vi.fn(async () => () => {}) };
}

afterEach(() => {
  cleanup();
  delete window.__host;
  window.location.hash = "";
});

describe("AppRoot", () => {
  it("shows the version the core reports", async () => {
    const invoke = vi.fn(async () => "1.0.0");
    installHost(invoke);
    render(<AppRoot />);
    expect(await screen.findByText("v1.0.0")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith("get_app_version", {});
  });

  it("shows the core's error text when the command fails", async () => {
    installHost(vi.fn(async () => Promise.reject("Command get_app_version not found")));
    render(<AppRoot />);
    expect((await screen.findByRole("alert")).textContent).toBe("Command get_app_version not found");
  });

  it("renders the widget for exactly #/widget", () => {
    installHost(vi.fn(async () => "1.0.0"));
    window.location.hash = "#/widget";
    render(<AppRoot />);
    expect(screen.getByTestId("widget-root")).toBeTruthy();
  });
});

describe("isWidgetRoute", () => {
  it.each([
    ["#/widget", true],
    ["#/widget/", false],
    ["#/Widget", false],
    ["#/", false],
    ["", false],
  ])("%s -> %s", (hash, expected) => {
    expect(isWidgetRoute(hash)).toBe(expected);
  });
});
