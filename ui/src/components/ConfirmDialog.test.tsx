import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { askDialog, confirmDialog, ConfirmDialogHost, type DialogAnswer } from "./ConfirmDialog";

function ask(message: string, options?: Parameters<typeof confirmDialog>[1]) {
  let answer: Promise<boolean> = Promise.resolve(false);
  act(() => {
    answer = confirmDialog(message, options);
  });
  return answer;
}

const dialog = () => screen.queryByRole("alertdialog");
const press = (key: string) => act(() => fireEvent.keyDown(window, { key }));

describe("confirmDialog", () => {
  it("answers false at once without a host", async () => {
    await expect(confirmDialog("Delete?")).resolves.toBe(false);
    expect(dialog()).toBeNull();
  });

  it("shows queued questions one at a time, each getting its own answer", async () => {
    render(<ConfirmDialogHost />);
    const first = ask("first?");
    const second = ask("second?");
    expect(dialog()?.textContent).toContain("first?");
    act(() => fireEvent.click(screen.getByRole("button", { name: "OK" })));
    await expect(first).resolves.toBe(true);
    expect(dialog()?.textContent).toContain("second?");
    act(() => fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    await expect(second).resolves.toBe(false);
    expect(dialog()).toBeNull();
  });

  it("takes Escape and a backdrop click as cancel, ignores clicks on the panel", async () => {
    render(<ConfirmDialogHost />);
    const escaped = ask("escape?");
    press("Escape");
    await expect(escaped).resolves.toBe(false);

    const backdrop = ask("backdrop?");
    act(() => fireEvent.click(dialog()!));
    expect(dialog()).not.toBeNull();
    act(() => fireEvent.click(dialog()!.parentElement!));
    await expect(backdrop).resolves.toBe(false);
  });

  it("confirms on Enter only while the confirm button has the focus", async () => {
    render(<ConfirmDialogHost />);
    const confirmed = ask("enter?");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "OK" }));
    press("Enter");
    await expect(confirmed).resolves.toBe(true);

    const onCancel = ask("enter on cancel?");
    act(() => screen.getByRole("button", { name: "Cancel" }).focus());
    press("Enter");
    await expect(onCancel).resolves.toBe(false);
  });

  it.each<[string, () => void, DialogAnswer]>([
    ["the confirm button", () => fireEvent.click(screen.getByRole("button", { name: "OK" })), "confirmed"],
    ["Enter", () => fireEvent.keyDown(window, { key: "Enter" }), "confirmed"],
    ["the cancel button", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), "cancelled"],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" }), "dismissed"],
    ["a backdrop click", () => fireEvent.click(dialog()!.parentElement!), "dismissed"],
  ])("tells askDialog that %s answered it", async (_name, gesture, expected) => {
    render(<ConfirmDialogHost />);
    let answer: Promise<DialogAnswer> = Promise.resolve("dismissed");
    act(() => {
      answer = askDialog("Overwrite?");
    });
    act(gesture);
    await expect(answer).resolves.toBe(expected);
  });

  it("draws the destructive variant with a warning icon and keeps line breaks", () => {
    render(<ConfirmDialogHost />);
    void ask("Delete all?", { variant: "destructive" });
    expect(dialog()!.querySelector(".dialog-warning")).not.toBeNull();
    expect(screen.getByRole("button", { name: "OK" }).className).toContain("dialog-button--destructive");
    act(() => fireEvent.click(screen.getByRole("button", { name: "OK" })));

    void ask("Overwrite?\n\nOK = Overwrite / Cancel = Skip");
    expect(dialog()!.querySelector(".dialog-warning")).toBeNull();
    expect(screen.getByRole("button", { name: "OK" }).className).toContain("dialog-button--confirm");
    expect(dialog()!.querySelector(".dialog-message")!.textContent).toBe("Overwrite?\n\nOK = Overwrite / Cancel = Skip");
  });
});
