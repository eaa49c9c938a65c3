import { useTranslation } from "react-i18next";
import { AlertTriangle, Download, Trash2, X } from "lucide-react";
import { RowDivider, SegmentedControl, SelectBox, SettingRow } from "../../components";
import type { GpuInfo, ModelInfo, Settings } from "../../bindings/types";
import { settingsStore } from "../../stores/settingsStore";
import type { ModelDownloadProgress } from "./modelCommands";
import {
  GENERAL_MODEL,
  JAPANESE_MODEL,
  gpuText,
  modelSizeText,
  modelSpeedKeys,
  onlineTranscriptionModels,
  percentText,
  recognitionLanguages,
  recommendedOfflineModel,
} from "./modelTables";

export interface ModelActions {
  download: (modelId: string) => void;
  cancel: () => void;
  remove: (model: ModelInfo) => void;
}

export function TranscriptionSection({
  settings,
  openAiKeyStored,
  models,
  progress,
  gpu,
  actions,
}: {
  settings: Settings;
  openAiKeyStored: boolean | null;
  models: ModelInfo[];
  progress: ReadonlyMap<string, ModelDownloadProgress>;
  gpu: GpuInfo | null;
  actions: ModelActions;
}) {
  const { t } = useTranslation();
  const language = settings.transcriptionLanguage;
  return (
    <>
      <SettingRow label={t("transcription.recognitionLanguage")}>
        <SelectBox
          value={language}
          aria-label={t("transcription.recognitionLanguage")}
          options={recognitionLanguages.map((code) => ({ value: code, label: t(`language.${code}`) }))}
          onChange={(code) => void settingsStore.updateSetting("transcription_language", code)}
        />
      </SettingRow>
      <RowDivider />
      <SettingRow label="">
        <SegmentedControl
          value={settings.transcriptionMode}
          aria-label={t("aiEngine.transcriptionModel")}
          options={[
            { value: "online", label: t("transcription.online") },
            { value: "offline", label: t("transcription.offline") },
          ]}
          onChange={(mode) => void settingsStore.updateSetting("transcription_mode", mode)}
        />
      </SettingRow>
      <RowDivider />
      {settings.transcriptionMode === "online" ? (
        <div className="ai-block">
          <SettingRow label={t("transcription.onlineModel")}>
            <SelectBox
              value={settings.onlineModel}
              aria-label={t("transcription.onlineModel")}
              options={onlineTranscriptionModels.map((model) => ({ value: model, label: model }))}
              disabled={openAiKeyStored !== true}
              onChange={(model) => void settingsStore.updateSetting("online_model", model)}
            />
          </SettingRow>
          {openAiKeyStored !== true && <p className="ai-hint">{t("aiEngine.apiKeyRequiredHint")}</p>}
        </div>
      ) : (
        <OfflineModels settings={settings} models={models} progress={progress} gpu={gpu} actions={actions} />
      )}
    </>
  );
}

function OfflineModels({
  settings,
  models,
  progress,
  gpu,
  actions,
}: {
  settings: Settings;
  models: ModelInfo[];
  progress: ReadonlyMap<string, ModelDownloadProgress>;
  gpu: GpuInfo | null;
  actions: ModelActions;
}) {
  const { t } = useTranslation();
  const isDownloading = (model: ModelInfo) => model.isDownloading || progress.has(model.id);
  const downloadRuns = models.some(isDownloading);
  const noneDownloaded = !models.some((model) => model.isDownloaded);
  const language = settings.transcriptionLanguage;
  const gpuLine =
    gpuText(gpu) ?? (gpu ? t("transcription.cpuOnly") : t("transcription.gpuDetectionFailed"));
  return (
    <div className="ai-stack ai-stack--models">
      <p className="ai-hint" data-testid="gpu-line">
        {gpuLine}
      </p>
      {noneDownloaded && !downloadRuns && (
        <div className="ai-notice ai-notice--warning" role="alert">
          <AlertTriangle size={16} aria-hidden="true" />
          <span>{t("transcription.noModelWarning")}</span>
          <button
            type="button"
            className="ai-notice__button"
            onClick={() => actions.download(recommendedOfflineModel(language))}
          >
            <Download size={12} aria-hidden="true" />
            {t("transcription.downloadRecommended")}
          </button>
        </div>
      )}
      <ul className="model-list" aria-label={t("aiEngine.transcriptionModel")}>
        {models.map((model) => (
          <ModelRow
            key={model.id}
            model={model}
            language={language}
            selected={model.id === settings.offlineModel}
            downloading={isDownloading(model)}
            progress={progress.get(model.id)}
            downloadRuns={downloadRuns}
            actions={actions}
          />
        ))}
      </ul>
      <p className="ai-hint">{t("transcription.offlineNote")}</p>
    </div>
  );
}

function ModelRow({
  model,
  language,
  selected,
  downloading,
  progress,
  downloadRuns,
  actions,
}: {
  model: ModelInfo;
  language: string;
  selected: boolean;
  downloading: boolean;
  progress: ModelDownloadProgress | undefined;
  downloadRuns: boolean;
  actions: ModelActions;
}) {
  const { t } = useTranslation();
  const speedKey = modelSpeedKeys[model.id];
  const badge =
    language === "ja"
      ? model.id === JAPANESE_MODEL && t("transcription.recommendedJa")
      : model.id === GENERAL_MODEL && t("transcription.recommended");
  const selectorState = selected ? "selected" : model.isDownloaded ? "available" : "absent";
  // The core lists no address for a model this build cannot download (its storage is not named).
  const downloadable = model.url !== "";
  return (
    <li className="model-row" data-model-id={model.id} aria-label={model.name}>
      <button
        type="button"
        role="radio"
        aria-checked={selected}
        aria-label={model.name}
        className={`model-row__selector model-row__selector--${selectorState}`}
        disabled={!model.isDownloaded}
        onClick={() => void settingsStore.updateSetting("offline_model", model.id)}
      >
        {selected && <span className="model-row__dot" />}
      </button>
      <div className="model-row__body">
        <div className="model-row__title">
          <span className="model-row__name">{model.name}</span>
          {badge && <span className="model-row__badge">{badge}</span>}
        </div>
        <div className="model-row__meta">
          {modelSizeText(model.sizeMb)} · {speedKey ? t(speedKey) : ""}
        </div>
        {selected && !model.isDownloaded && !downloading && (
          <div className="model-row__warning">{t("transcription.selectedModelNotDownloaded")}</div>
        )}
        {!model.isDownloaded && !downloading && !downloadable && (
          <div className="model-row__note">{t("transcription.downloadUnavailableReason")}</div>
        )}
        {downloading && progress && (
          <div className="model-row__progress">
            <div
              className="progress-track"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(progress.percentage)}
            >
              <div className="progress-track__fill" style={{ width: `${progress.percentage}%` }} />
            </div>
            <span className="model-row__percent">{percentText(progress.percentage)}</span>
          </div>
        )}
      </div>
      <div className="model-row__action">
        {downloading ? (
          <button
            type="button"
            className="model-row__icon model-row__icon--cancel"
            title={t("common.cancel")}
            aria-label={t("transcription.cancelDownload", { name: model.name })}
            onClick={actions.cancel}
          >
            <X size={14} aria-hidden="true" />
          </button>
        ) : model.isDownloaded ? (
          <button
            type="button"
            className="model-row__icon model-row__icon--delete"
            title={t("common.delete")}
            aria-label={t("common.deleteItem", { name: model.name })}
            onClick={() => actions.remove(model)}
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
        ) : !downloadable ? (
          <span className="model-row__unavailable">{t("transcription.downloadUnavailable")}</span>
        ) : (
          <button
            type="button"
            className="model-row__download"
            aria-label={t("transcription.downloadModel", { name: model.name })}
            disabled={downloadRuns}
            onClick={() => actions.download(model.id)}
          >
            {t("transcription.download")}
          </button>
        )}
      </div>
    </li>
  );
}
