import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showToast, ToastHost, TOAST_DURATION_MS } from "./toast";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const toastTexts = () => screen.queryAllByRole("status").map((toast) => toast.textContent);

describe("showToast", () => {
  it("shows each toast for 3 s from its own arrival, newest at the bottom", () => {
    render(<ToastHost />);
    for (let index = 1; index <= 5; index += 1) {
      act(() => showToast(`notice ${index}`));
      act(() => vi.advanceTimersByTime(200));
    }
    expect(toastTexts()).toEqual(["notice 1", "notice 2", "notice 3", "notice 4", "notice 5"]);
    // notice 1 arrived 1000 ms ago.
    act(() => vi.advanceTimersByTime(TOAST_DURATION_MS - 1000 - 1));
    expect(toastTexts()).toHaveLength(5);
    act(() => vi.advanceTimersByTime(1));
    expect(toastTexts()).toEqual(["notice 2", "notice 3", "notice 4", "notice 5"]);
    act(() => vi.advanceTimersByTime(800));
    expect(toastTexts()).toEqual([]);
  });

  it.each([
    [undefined, "toast--success"],
    ["success", "toast--success"],
    ["error", "toast--error"],
    ["warning", "toast--error"],
  ])("type %s is drawn as %s", (type, className) => {
    render(<ToastHost />);
    act(() => showToast("message", type));
    expect(screen.getByRole("status").classList.contains(className)).toBe(true);
  });

  it("drops toasts while no host is mounted", () => {
    const view = render(<ToastHost />);
    view.unmount();
    showToast("lost");
    render(<ToastHost />);
    expect(toastTexts()).toEqual([]);
  });

  it("keeps the text as plain text", () => {
    render(<ToastHost />);
    act(() => showToast("<b>&amp;</b>", "error"));
    expect(screen.getByRole("status").textContent).toBe("<b>&amp;</b>");
    expect(screen.getByRole("status").querySelector("b")).toBeNull();
  });
});
