import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FormatCategory } from "../../bindings/types";
import type { SaveOutcome } from "../../stores/formatCategoryStore";
import { installFakeCore } from "../../testing/fakeCore";
import { CategoryEditor } from "./CategoryEditor";

const email: FormatCategory = {
  id: "email",
  name: "Email",
  enabled: true,
  processPatterns: ["thunderbird"],
  browserKeywords: [],
  formatPrompt: "Be polite\n\nSign with my name",
  overrides: null,
  sortOrder: 0,
  createdAt: "2026-01-01T00:00:00Z",
};

function openEditor(onSave: (category: FormatCategory) => Promise<SaveOutcome>) {
  const onBack = vi.fn();
  const view = render(<CategoryEditor category={email} onBack={onBack} onSave={onSave} readOnly={false} />);
  const field = screen.getByRole("textbox", { name: "Target App (process name)" });
  const addProcess = (name: string) => {
    fireEvent.change(field, { target: { value: name } });
    fireEvent.keyDown(field, { key: "Enter" });
  };
  return { view, onBack, addProcess };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("CategoryEditor", () => {
  it("shows Saved only once the core confirmed, and the core's refusal when it refused", async () => {
    vi.useFakeTimers();
    let answer: (outcome: SaveOutcome) => void = () => {};
    const onSave = vi.fn(() => new Promise<SaveOutcome>((resolve) => (answer = resolve)));
    const { addProcess } = openEditor(onSave);
    addProcess("outlook");
    act(() => vi.advanceTimersByTime(599));
    expect(onSave).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onSave).toHaveBeenCalledOnce();
    expect(screen.getByText("Saving...")).toBeTruthy();
    await act(async () => answer({ ok: false, error: "プロセスパターンは50件以内で設定してください" }));
    expect(screen.getByText("Failed to update: プロセスパターンは50件以内で設定してください")).toBeTruthy();
    expect(screen.queryByText("Saved")).toBeNull();

    addProcess("slack");
    act(() => vi.advanceTimersByTime(600));
    await act(async () => answer({ ok: true }));
    expect(screen.getByText("Saved")).toBeTruthy();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.queryByText("Saved")).toBeNull();
  });

  it("saves edits still waiting for their timer when it goes away", () => {
    const onSave = vi.fn(async (_category: FormatCategory): Promise<SaveOutcome> => ({ ok: true }));
    const { view, addProcess } = openEditor(onSave);
    addProcess("outlook");
    view.unmount();
    expect(onSave).toHaveBeenCalledOnce();
    expect(onSave.mock.calls[0][0]).toMatchObject({
      processPatterns: ["thunderbird", "outlook"],
      formatPrompt: "Be polite\nSign with my name",
      overrides: null,
    });
  });

  it("saves once on Back, also without a change, then goes back", async () => {
    const onSave = vi.fn(async (_category: FormatCategory): Promise<SaveOutcome> => ({ ok: true }));
    const { onBack } = openEditor(onSave);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Back" })));
    expect(onSave).toHaveBeenCalledOnce();
    expect(onSave.mock.calls[0][0]).toEqual({ ...email, formatPrompt: "Be polite\nSign with my name" });
    expect(onBack).toHaveBeenCalledOnce();
  });

  it("imports one rule per non-empty line, again on a second import, and exports them joined", async () => {
    const core = installFakeCore(window);
    const onSave = vi.fn(async (_category: FormatCategory): Promise<SaveOutcome> => ({ ok: true }));
    openEditor(onSave);
    const chooser = screen.getByTestId("rule-import") as HTMLInputElement;
    const file = new File(["Use keigo\r\n\r\n  Short lines  \n"], "rules.csv", { type: "text/csv" });
    for (let round = 0; round < 2; round += 1) {
      await act(async () => fireEvent.change(chooser, { target: { files: [file] } }));
    }
    const rows = [...document.querySelectorAll(".rule-table__text")].map((cell) => cell.textContent);
    expect(rows).toEqual([
      "Be polite", "Sign with my name", "Use keigo", "Short lines", "Use keigo", "Short lines",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await vi.waitFor(() => expect(core.callsOf("save_text_file")).toHaveLength(1), { timeout: 10_000 });
    expect(core.callsOf("save_text_file")[0].args).toEqual({
      defaultName: "Tamberly_email_rules.csv",
      content: rows.join("\n"),
      filterName: "CSV",
      filterExtensions: ["csv"],
    });
  });
});
