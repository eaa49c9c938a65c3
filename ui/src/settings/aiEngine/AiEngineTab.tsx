import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  PageFrame,
  PageHeader,
  RowDivider,
  SectionDivider,
  SectionHeader,
  confirmDialog,
  showToast,
} from "../../components";
import {
  apiKeyExists,
  checkApiKey,
  checkGeminiApiKey,
  geminiApiKeyExists,
  storeApiKey,
  storeGeminiApiKey,
} from "../../bindings/commands";
import { errorText } from "../../bindings/errorText";
import { uiLog } from "../../bindings/log";
import type { GpuInfo, ModelInfo } from "../../bindings/types";
import { settingsStore, useSettings } from "../../stores/settingsStore";
import { ApiKeyRow, type ApiKeyService } from "./ApiKeyRow";
import { FormattingModelSection, LocalAiSection, TranslationModelSection } from "./LocalAiSections";
import {
  fetchGpuInfo,
  fetchModels,
  onModelDeleted,
  onModelDownloadCancelled,
  onModelDownloadComplete,
  onModelDownloadProgress,
  removeApiKey,
  removeGeminiApiKey,
  removeModel,
  requestDownloadCancel,
  requestModelDownload,
  subscribeAll,
  type ModelDownloadProgress,
} from "./modelCommands";
import { FALLBACK_OFFLINE_MODEL } from "./modelTables";
import { TranscriptionSection, type ModelActions } from "./TranscriptionSection";
import { useLocalAi } from "./useLocalAi";
import "./ai-engine.css";

type ProgressRecords = ReadonlyMap<string, ModelDownloadProgress>;
const NO_PROGRESS: ProgressRecords = new Map();

// The AI model page: the API keys, the local AI engine, the transcription model (online, or an
// offline model downloaded here) and the models for formatting and translation.
export function AiEngineTab() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [openAiStored, setOpenAiStored] = useState<boolean | null>(null);
  const [geminiStored, setGeminiStored] = useState<boolean | null>(null);
  const [models, setModels] = useState<ModelInfo[]>([]);
  const [progress, setProgress] = useState<ProgressRecords>(NO_PROGRESS);
  const [gpu, setGpu] = useState<GpuInfo | null>(null);
  // The list as last loaded, for the event handlers.
  const modelsRef = useRef<ModelInfo[]>([]);
  // Whether the user cancelled the running download: its failing call is then no failure to show.
  const downloadCancelled = useRef(false);
  const localAi = useLocalAi(settings);

  const refreshOpenAi = useCallback(() => apiKeyExists().then(setOpenAiStored), []);
  const refreshGemini = useCallback(() => geminiApiKeyExists().then(setGeminiStored), []);

  // A failed reload keeps the list as it was.
  const reloadModels = useCallback(
    () =>
      fetchModels().then(
        (list) => {
          modelsRef.current = list;
          setModels(list);
        },
        (error: unknown) => uiLog.error("Failed to load models:", error),
      ),
    [],
  );

  useEffect(() => {
    refreshOpenAi().catch((error) => uiLog.error("API key check failed:", error));
    refreshGemini().catch((error) => uiLog.error("Gemini API key check failed:", error));
    void reloadModels();
    fetchGpuInfo().then(setGpu, (error) => uiLog.error("Failed to detect GPU:", error));

    return subscribeAll([
      () =>
        onModelDownloadProgress((payload) =>
          setProgress((current) => new Map(current).set(payload.modelId, payload)),
        ),
      () =>
        onModelDownloadComplete((modelId) => {
          const selected = settingsStore.state.get().settings?.offlineModel;
          const selectionUsable = modelsRef.current.some((model) => model.id === selected && model.isDownloaded);
          if (!selectionUsable) void settingsStore.updateSetting("offline_model", modelId);
          void reloadModels();
          setProgress(NO_PROGRESS);
        }),
      () =>
        onModelDownloadCancelled(() => {
          downloadCancelled.current = true;
          void reloadModels();
          setProgress(NO_PROGRESS);
        }),
      () => onModelDeleted(() => void reloadModels()),
    ]);
  }, [refreshOpenAi, refreshGemini, reloadModels]);

  const actions: ModelActions = useMemo(
    () => ({
      download: (modelId) => {
        // The row shows its download at once, so no second download can be started before the
        // core's first progress report arrives.
        setProgress((current) =>
          new Map(current).set(modelId, { modelId, downloaded: 0, total: 0, percentage: 0 }),
        );
        downloadCancelled.current = false;
        requestModelDownload(modelId).then(
          // The core may still have listed the model as downloading when the completion arrived.
          () => void reloadModels(),
          (error) => {
            uiLog.error("Model download failed:", error);
            if (!downloadCancelled.current) {
              showToast(t("transcription.downloadFailed", { error: errorText(error) }), "error");
            }
            setProgress(NO_PROGRESS);
            void reloadModels();
          },
        );
      },
      cancel: () => {
        downloadCancelled.current = true;
        requestDownloadCancel().catch((error) => uiLog.error("Model download cancel failed:", error));
      },
      remove: async (model) => {
        const confirmed = await confirmDialog(t("transcription.deleteModelConfirm", { name: model.name }), {
          variant: "destructive",
        });
        if (!confirmed) return;
        try {
          await removeModel(model.id);
          if (settingsStore.state.get().settings?.offlineModel === model.id) {
            await settingsStore.updateSetting("offline_model", FALLBACK_OFFLINE_MODEL);
          }
        } catch (error) {
          uiLog.error("Model delete failed:", error);
          showToast(t("transcription.modelDeleteFailed", { error: errorText(error) }), "error");
        }
        await reloadModels();
      },
    }),
    [reloadModels, t],
  );

  const openAiService: ApiKeyService = useMemo(
    () => ({
      label: t("transcription.apiKey"),
      placeholder: "sk-proj-...",
      check: checkApiKey,
      store: storeApiKey,
      remove: removeApiKey,
      logName: "API key",
    }),
    [t],
  );
  const geminiService: ApiKeyService = useMemo(
    () => ({
      label: "Gemini API Key",
      placeholder: "AIza...",
      check: checkGeminiApiKey,
      store: storeGeminiApiKey,
      remove: removeGeminiApiKey,
      logName: "Gemini API key",
    }),
    [],
  );

  if (!settings) return null;
  const keys = { openAi: openAiStored, gemini: geminiStored };
  return (
    <PageFrame>
      <PageHeader title={t("aiEngine.title")} subtitle={t("aiEngine.subtitle")} />
      <SectionDivider />
      <SectionHeader>{t("aiEngine.apiKeySection")}</SectionHeader>
      <ApiKeyRow service={openAiService} stored={openAiStored} onChanged={keyRefresher(refreshOpenAi)} />
      <RowDivider />
      <ApiKeyRow service={geminiService} stored={geminiStored} onChanged={keyRefresher(refreshGemini)} />
      <SectionDivider />
      <SectionHeader>{t("aiEngine.localAiSection")}</SectionHeader>
      <LocalAiSection settings={settings} localAi={localAi} />
      <SectionDivider />
      <SectionHeader>{t("aiEngine.transcriptionModel")}</SectionHeader>
      <TranscriptionSection
        settings={settings}
        openAiKeyStored={openAiStored}
        models={models}
        progress={progress}
        gpu={gpu}
        actions={actions}
      />
      <SectionDivider />
      <SectionHeader>{t("aiEngine.formattingModel")}</SectionHeader>
      <FormattingModelSection settings={settings} keys={keys} localAi={localAi} />
      <SectionDivider />
      <SectionHeader>{t("aiEngine.translationModel")}</SectionHeader>
      <TranslationModelSection settings={settings} keys={keys} localAi={localAi} />
    </PageFrame>
  );
}

// A failed existence check keeps the row as it was.
function keyRefresher(refresh: () => Promise<void>) {
  return () => refresh().catch((error) => uiLog.error("API key check failed:", error));
}
