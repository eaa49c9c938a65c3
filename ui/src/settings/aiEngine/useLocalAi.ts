import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bindings/errorText";
import { uiLog } from "../../bindings/log";
import { showToast } from "../../components";
import type { OllamaStatus, Settings } from "../../bindings/types";
import { settingsStore } from "../../stores/settingsStore";
import {
  ollamaCancelOperation,
  ollamaDownloadBinary,
  ollamaGetStatus,
  ollamaPullModel,
  onOllamaProgress,
  subscribeAll,
  type OllamaProgress,
} from "./modelCommands";
import { DEFAULT_OFFLINE_FORMATTING_MODEL, DEFAULT_OFFLINE_TRANSLATION_MODEL } from "./modelTables";

// The settings whose change makes the core start or stop the local server in the background; the
// page reads the status again once the server had time to follow.
export const STATUS_REFRESH_DELAY_MS = 11_000;

export const formattingModeOf = (settings: Partial<Settings>) => settings.outputRulesMode ?? "online";
export const offlineFormattingModelOf = (settings: Partial<Settings>) =>
  settings.offlineOutputRulesModel ?? DEFAULT_OFFLINE_FORMATTING_MODEL;
export const offlineTranslationModelOf = (settings: Partial<Settings>) =>
  settings.offlineTranslationModel || DEFAULT_OFFLINE_TRANSLATION_MODEL;

export interface LocalAi {
  status: OllamaStatus | null;
  busy: boolean;
  progress: OllamaProgress | null;
  setup: () => Promise<void>;
  pull: (modelName?: string) => Promise<void>;
  cancel: () => Promise<void>;
}

// The local AI engine as the page sees it: the last status the core gave, the running setup or
// pull, and the progress the core reports for it.
export function useLocalAi(settings: Settings | null): LocalAi {
  const { t } = useTranslation();
  // Whether the user cancelled the running download or pull: its failing call is then no failure
  // to show.
  const cancelled = useRef(false);
  const [status, setStatus] = useState<OllamaStatus | null>(null);
  const [engineBusy, setEngineBusy] = useState(false);
  const [pullBusy, setPullBusy] = useState(false);
  const [progress, setProgress] = useState<OllamaProgress | null>(null);
  const statusRef = useRef<OllamaStatus | null>(null);

  const applyStatus = useCallback((next: OllamaStatus) => {
    statusRef.current = next;
    setStatus(next);
  }, []);

  // A failed read keeps the last status.
  const refreshStatus = useCallback(
    () => ollamaGetStatus().then(applyStatus, (error: unknown) => uiLog.error("Failed to get Ollama status:", error)),
    [applyStatus],
  );

  useEffect(() => {
    void refreshStatus();
    return subscribeAll([
      () => onOllamaProgress((payload) => setProgress(payload.phase === "complete" ? null : payload)),
    ]);
  }, [refreshStatus]);

  // The delayed refresh: after the record first arrives and after each change of the settings that
  // decide whether the server runs; a further change starts the wait again.
  const present = settings !== null;
  const translationEnabled = settings?.translationEnabled;
  const translationMode = settings?.translationMode;
  const outputRulesEnabled = settings?.outputRulesEnabled;
  const outputRulesMode = settings?.outputRulesMode;
  useEffect(() => {
    if (!present) return;
    const timer = setTimeout(() => void refreshStatus(), STATUS_REFRESH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [present, translationEnabled, translationMode, outputRulesEnabled, outputRulesMode, refreshStatus]);

  const setup = async () => {
    setEngineBusy(true);
    setProgress(null);
    cancelled.current = false;
    try {
      if (!statusRef.current?.binaryInstalled) await ollamaDownloadBinary();
      const fresh = await ollamaGetStatus();
      applyStatus(fresh);
      if (fresh.serverRunning) {
        const current: Partial<Settings> = settingsStore.state.get().settings ?? settings ?? {};
        const translationModel =
          current.translationMode === "offline" && !fresh.modelAvailable ? offlineTranslationModelOf(current) : null;
        const formattingModel =
          formattingModeOf(current) === "offline" && !fresh.formattingModelAvailable
            ? offlineFormattingModelOf(current)
            : null;
        if (translationModel !== null || formattingModel !== null) {
          setPullBusy(true);
          try {
            if (translationModel !== null) await ollamaPullModel(translationModel);
            if (formattingModel !== null) await ollamaPullModel(formattingModel);
          } finally {
            setPullBusy(false);
          }
        }
      }
      await refreshStatus();
    } catch (error) {
      uiLog.error("Ollama binary download / model pull failed:", error);
      if (!cancelled.current) {
        showToast(t("translation.ollamaBinaryDownloadFailed", { error: errorText(error) }), "error");
      }
    } finally {
      setEngineBusy(false);
      setProgress(null);
    }
  };

  const pull = async (modelName?: string) => {
    const current: Partial<Settings> = settingsStore.state.get().settings ?? settings ?? {};
    const name = modelName ?? offlineTranslationModelOf(current);
    setPullBusy(true);
    setProgress(null);
    cancelled.current = false;
    try {
      await ollamaPullModel(name);
      await refreshStatus();
    } catch (error) {
      uiLog.error("Ollama model pull failed:", error);
      if (!cancelled.current) showToast(t("aiEngine.modelPullFailed", { name, error: errorText(error) }), "error");
    } finally {
      setPullBusy(false);
      setProgress(null);
    }
  };

  const cancel = async () => {
    cancelled.current = true;
    try {
      await ollamaCancelOperation();
    } catch (error) {
      uiLog.warn("Failed to cancel Ollama operation:", error);
    }
  };

  return { status, busy: engineBusy || pullBusy, progress, setup, pull, cancel };
}
