import { useState } from "react";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderWithCore } from "../testing/render";
import { settingsStore, useSettings } from "../stores/settingsStore";
import { settingsPages, SettingsWindow } from "./SettingsWindow";

// A page with a field the user is typing in, and the value of one stored setting.
function TypingPage() {
  const [draft, setDraft] = useState("");
  const { settings } = useSettings();
  return (
    <div>
      <input aria-label="draft" value={draft} onChange={(event) => setDraft(event.target.value)} />
      <p data-testid="stored-theme">{settings?.widgetTheme}</p>
    </div>
  );
}

afterEach(() => {
  delete settingsPages.general;
  settingsStore.state.set({ settings: null, isLoading: true });
});

const activeTab = () => document.querySelector("[aria-current=page]")?.getAttribute("data-tab") ?? null;

describe("SettingsWindow", () => {
  it("lists the eight pages in order under the brand and over the version", async () => {
    renderWithCore(<SettingsWindow />, { settings: { language: "en" }, version: "2.3.4" });
    expect(await screen.findByText("v2.3.4")).toBeTruthy();
    const tabs = [...document.querySelectorAll(".sidebar__tab")].map((tab) => tab.textContent);
    expect(tabs).toEqual([
      "General", "AI Models", "Audio Input", "Translation", "Text Formatting", "Per-App Settings", "Dictionary", "History",
    ]);
    expect(activeTab()).toBe("general");
  });

  it("leaves the version out when the core cannot say it", async () => {
    const { core } = renderWithCore(<SettingsWindow />, { failures: { get_app_version: "boom" } });
    await waitFor(() => expect(core.callsOf("get_app_version")).toHaveLength(1));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
    expect(document.querySelector(".sidebar__version")).toBeNull();
    expect(document.querySelectorAll(".sidebar__tab")).toHaveLength(8);
  });

  it("follows navigate-tab, and shows the placeholder for a page it does not know", async () => {
    const { core } = renderWithCore(<SettingsWindow />, { settings: { language: "en" } });
    await screen.findByText("General", { selector: "h1" });
    act(() => core.emit("navigate-tab", "history"));
    await screen.findByText("History", { selector: "h1" });
    expect(activeTab()).toBe("history");
    act(() => core.emit("navigate-tab", "nosuch"));
    await screen.findByText("sidebar.nosuch", { selector: "h1" });
    expect(screen.getByText("Coming in a future update.")).toBeTruthy();
    expect(activeTab()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dictionary" }));
    expect(activeTab()).toBe("dictionary");
  });

  it("reloads on settings-changed without throwing away what is being typed", async () => {
    settingsPages.general = TypingPage;
    const { core } = renderWithCore(<SettingsWindow />, { settings: { language: "en" } });
    const field = (await screen.findByLabelText("draft")) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "half-typed" } });
    core.state.settings.widgetTheme = "dark";
    act(() => core.emit("settings-changed", "widget_theme"));
    await waitFor(() => expect(screen.getByTestId("stored-theme").textContent).toBe("dark"));
    expect(core.callsOf("get_settings")).toHaveLength(2);
    expect((screen.getByLabelText("draft") as HTMLInputElement).value).toBe("half-typed");
  });

  it("shows the loading text until the first record arrives", async () => {
    const { core } = renderWithCore(<SettingsWindow />, { settings: { language: "en" }, held: ["get_settings"] });
    expect(await screen.findByText("Loading...")).toBeTruthy();
    act(() => core.release("get_settings"));
    await screen.findByText("General", { selector: "h1" });
  });
});
