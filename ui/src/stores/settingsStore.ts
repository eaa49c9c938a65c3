// The settings window's one copy of the user settings. Pages read `settings` and change one setting
// at a time through updateSetting; the store writes to the core first and shows a value only once
// the core has stored it.
import type { i18n } from "i18next";
import { commands, fetchSettings, writeSetting } from "../bindings/commands";
import { errorText } from "../bindings/errorText";
import { emitEvent } from "../bindings/host";
import { uiLog } from "../bindings/log";
import type { Settings } from "../bindings/types";
import { showToast } from "../components/toast";
import { uiI18n } from "../i18n/instance";
import { saved, type SaveOutcome } from "./outcome";
import { createStore, useStore } from "./store";

export interface SettingsState {
  settings: Settings | null;
  isLoading: boolean;
}

const TRAY_MENU_KEYS = new Set([
  "translation_enabled",
  "realtime_transcription",
  "silence_auto_stop",
  "transcription_mode",
  "output_rules_mode",
  "format_enabled",
]);
const WIDGET_DISPLAY_KEYS = new Set(["widget_display_preset", "widget_display_from", "widget_display_to"]);

export function createSettingsStore(texts: i18n) {
  const state = createStore<SettingsState>({ settings: null, isLoading: true });

  async function switchLanguage(language: string): Promise<void> {
    await texts.changeLanguage(language);
    await commands.updateTrayLanguage(language);
  }

  async function loadSettings(): Promise<void> {
    state.set((current) => ({ ...current, isLoading: true }));
    try {
      const result = await fetchSettings();
      if (result.status === "error") {
        uiLog.error("Settings load failed:", result.error);
        state.set((current) => ({ ...current, isLoading: false }));
        return;
      }
      state.set({ settings: result.data, isLoading: false });
      const language = result.data.language;
      if (language && language !== texts.language) await switchLanguage(language);
    } catch (error) {
      uiLog.error("Settings load failed:", error);
      state.set((current) => ({ ...current, isLoading: false }));
    }
  }

  // Writes one setting and tells the other windows and the tray what they show of it; a refused
  // write comes back with the core's reason and changes nothing.
  async function saveSetting(key: string, value: unknown): Promise<SaveOutcome> {
    try {
      await writeSetting(key, JSON.stringify(value ?? null));
    } catch (error) {
      uiLog.error("Settings save failed:", error);
      return { ok: false, error: errorText(error) };
    }
    try {
      if (key === "language" && typeof value === "string") {
        await switchLanguage(value);
        // The widget window follows the language too.
        await emitEvent("settings-changed", key);
      }
      if (WIDGET_DISPLAY_KEYS.has(key)) await emitEvent("widget-display-preset-changed", true);
      if (key.startsWith("tray_menu_") || TRAY_MENU_KEYS.has(key)) await commands.rebuildTrayMenu();
      if (key === "widget_compact_mode" && typeof value === "boolean") {
        await emitEvent("widget-compact-mode-changed", value);
      }
      if (key === "widget_theme" && typeof value === "string") await emitEvent("widget-theme-changed", value);
      const reloaded = await fetchSettings();
      if (reloaded.status === "ok") state.set((current) => ({ ...current, settings: reloaded.data }));
    } catch (error) {
      uiLog.error("Settings save failed:", error);
    }
    return saved;
  }

  // saveSetting for a control that shows the stored value: a refusal is shown as a notice.
  async function updateSetting(key: string, value: unknown): Promise<SaveOutcome> {
    const outcome = await saveSetting(key, value);
    if (!outcome.ok) showToast(texts.t("common.settingsSaveFailed", { error: outcome.error }), "error");
    return outcome;
  }

  return { state, loadSettings, saveSetting, updateSetting };
}

export type SettingsStore = ReturnType<typeof createSettingsStore>;

export const settingsStore = createSettingsStore(uiI18n);

export function useSettings(): SettingsState {
  return useStore(settingsStore.state);
}
