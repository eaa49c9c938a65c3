import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useImeSafeEnter } from "./useImeSafeEnter";

function Field({ onCommit }: { onCommit: () => void }) {
  const handlers = useImeSafeEnter(onCommit);
  return <input aria-label="field" {...handlers} />;
}

function setup() {
  const onCommit = vi.fn();
  render(<Field onCommit={onCommit} />);
  return { onCommit, field: screen.getByLabelText("field") };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("useImeSafeEnter", () => {
  it.each([
    ["plain Enter commits", { key: "Enter" }, 1],
    ["Shift+Enter commits", { key: "Enter", shiftKey: true }, 1],
    ["Ctrl+Enter commits", { key: "Enter", ctrlKey: true }, 1],
    ["Enter with the native composing flag does not", { key: "Enter", isComposing: true }, 0],
    ["Enter the input method consumed (229) does not", { key: "Enter", keyCode: 229 }, 0],
    ["another key does not", { key: "a" }, 0],
  ])("%s", (_name, init, commits) => {
    const { onCommit, field } = setup();
    const notPrevented = fireEvent.keyDown(field, init);
    expect(onCommit).toHaveBeenCalledTimes(commits);
    expect(notPrevented).toBe(commits === 0);
  });

  it("does not commit while a composition is open, and does right after it on a non-Mac host", () => {
    const { onCommit, field } = setup();
    fireEvent.compositionStart(field);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.compositionEnd(field);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledOnce();
  });

  it("on a Mac host ignores Enter for 100 ms after the composition ended", () => {
    vi.useFakeTimers();
    vi.stubGlobal("navigator", { ...navigator, platform: "MacIntel", userAgent: "Mozilla/5.0 (Macintosh)" });
    const { onCommit, field } = setup();
    fireEvent.compositionStart(field);
    fireEvent.compositionEnd(field);
    act(() => vi.advanceTimersByTime(99));
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onCommit).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledOnce();
  });
});
