import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { uiLog } from "../bindings/log";
import { installFakeCore } from "../testing/fakeCore";
import { renderWithCore } from "../testing/render";
import { AppRoot, routeOf } from "./AppRoot";
import { UiErrorBoundary } from "./UiErrorBoundary";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.documentElement.classList.remove("widget-window");
});

describe("routeOf", () => {
  it.each([
    ["#/widget", "widget"],
    ["#/widget/", "settings"],
    ["#/Widget", "settings"],
    ["#/", "settings"],
    ["#", "settings"],
    ["", "settings"],
  ])("%s -> %s", (hash, expected) => {
    expect(routeOf(hash)).toBe(expected);
  });
});

describe("AppRoot", () => {
  it("shows the widget alone on #/widget: no sidebar, no toast host, no subscription of its own", async () => {
    window.location.hash = "#/widget";
    const { core } = renderWithCore(<AppRoot />);
    expect(screen.getByTestId("widget-root")).toBeTruthy();
    expect(document.documentElement.classList.contains("widget-window")).toBe(true);
    expect(screen.queryByRole("navigation")).toBeNull();
    core.emit("settings-load-error", "壊れた設定");
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the settings window elsewhere and a toast for each settings-load-error", async () => {
    const { core } = renderWithCore(<AppRoot />, { settings: { language: "en" } });
    await screen.findByText("v1.0.0");
    // A toast stays for 3 s. Time stands still while the test reads them, so a busy machine cannot
    // take them away before they are seen; the events arrive when the clock moves on.
    vi.useFakeTimers();
    core.emit("settings-load-error", "database disk image is malformed");
    core.emit("settings-load-error", "<second>");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getAllByRole("status")).toHaveLength(2);
    const texts = screen.getAllByRole("status").map((toast) => toast.textContent);
    expect(texts).toEqual([
      "Failed to load settings: database disk image is malformed",
      "Failed to load settings: <second>",
    ]);
  });

  it("releases its subscription when it unmounts, even one that completes later", async () => {
    const core = installFakeCore(window, { settings: { language: "en" } });
    let finishListen: () => void = () => {};
    const unlisten = vi.fn();
    const listen = core.host.listen;
    core.host.listen = (event, handler) =>
      event === "settings-load-error"
        ? new Promise((resolve) => {
            finishListen = () => resolve(unlisten);
          })
        : listen(event, handler);
    const view = render(<AppRoot />);
    view.unmount();
    expect(unlisten).not.toHaveBeenCalled();
    await act(async () => finishListen());
    expect(unlisten).toHaveBeenCalledOnce();
  });
});

function Broken(): never {
  throw new Error("render failed");
}

describe("UiErrorBoundary", () => {
  it("replaces its subtree with the built-in fallback and logs the error", () => {
    const logged = vi.spyOn(uiLog, "error").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <UiErrorBoundary>
        <p>before</p>
        <Broken />
      </UiErrorBoundary>,
    );
    expect(screen.queryByText("before")).toBeNull();
    expect(screen.getByText("An unexpected error occurred.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy();
    expect(logged).toHaveBeenCalledWith("Uncaught error in component tree:", expect.any(Error), expect.any(String));
  });

  it("shows a given fallback instead", () => {
    vi.spyOn(uiLog, "error").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <UiErrorBoundary fallback={<p>own fallback</p>}>
        <Broken />
      </UiErrorBoundary>,
    );
    expect(screen.getByText("own fallback")).toBeTruthy();
  });

  it("renders its children while nothing fails", () => {
    render(
      <UiErrorBoundary>
        <p>fine</p>
      </UiErrorBoundary>,
    );
    expect(screen.getByText("fine")).toBeTruthy();
  });
});
