import { useTranslation } from "react-i18next";
import type { ParseKeys } from "i18next";
import { Download, Info } from "lucide-react";
import { RowDivider, SegmentedControl, SelectBox, SettingRow } from "../../components";
import type { OllamaStatus, Settings } from "../../bindings/types";
import { settingsStore } from "../../stores/settingsStore";
import type { OllamaProgress } from "./modelCommands";
import { onlineLanguageModels, offlineTranslationModels, percentText, type KeyProvider } from "./modelTables";
import { formattingModeOf, offlineFormattingModelOf, offlineTranslationModelOf, type LocalAi } from "./useLocalAi";

export type KeyFlags = Record<KeyProvider, boolean | null>;

const modeOptions = (t: (key: ParseKeys) => string, group: "transcription" | "translation") => [
  { value: "online", label: t(`${group}.online`) },
  { value: "offline", label: t(`${group}.offline`) },
];

function engineStatusText(status: OllamaStatus | null): { key: ParseKeys; tone: string } {
  if (!status?.binaryInstalled) return { key: "translation.engineStopped", tone: "muted" };
  if (!status.serverRunning) return { key: "translation.engineStarting", tone: "warning" };
  if (!status.modelAvailable) return { key: "translation.engineNoModel", tone: "warning" };
  return { key: "translation.engineReady", tone: "success" };
}

function phaseTextKey(phase: string): ParseKeys {
  switch (phase) {
    case "binary":
      return "translation.downloadingBinary";
    case "extracting":
      return "translation.extractingBinary";
    case "starting":
      return "translation.startingServer";
    default:
      return "translation.pullingModel";
  }
}

export function LocalAiSection({ settings, localAi }: { settings: Settings; localAi: LocalAi }) {
  const { t } = useTranslation();
  const { status, busy, progress } = localAi;
  const statusText = engineStatusText(status);
  const setupNeeded =
    status !== null &&
    (!status.binaryInstalled ||
      (settings.translationMode === "offline" && !status.modelAvailable) ||
      (formattingModeOf(settings) === "offline" && !status.formattingModelAvailable));
  return (
    <>
      <SettingRow label={t("translation.engineStatus")}>
        <span className={`engine-status engine-status--${statusText.tone}`} data-testid="engine-status">
          {t(statusText.key)}
        </span>
      </SettingRow>
      {setupNeeded && (
        <SettingRow label={t("translation.engineBinary")}>
          <button
            type="button"
            className="engine-button"
            disabled={busy}
            onClick={() => void localAi.setup()}
          >
            <Download size={14} aria-hidden="true" />
            {t("translation.downloadEngine")}
          </button>
        </SettingRow>
      )}
      {busy && progress && <EngineProgress progress={progress} onCancel={() => void localAi.cancel()} />}
    </>
  );
}

function EngineProgress({ progress, onCancel }: { progress: OllamaProgress; onCancel: () => void }) {
  const { t } = useTranslation();
  const measured = progress.phase === "binary" || progress.phase === "model";
  return (
    <div className="engine-progress" data-testid="engine-progress">
      <div className="engine-progress__line">
        <span>{t(phaseTextKey(progress.phase))}</span>
        {measured && <span>{percentText(progress.percentage)}</span>}
      </div>
      <div className="progress-track progress-track--engine">
        {measured ? (
          <div className="progress-track__fill" style={{ width: `${progress.percentage}%` }} />
        ) : (
          <div className="progress-track__fill progress-track__fill--pulsing" />
        )}
      </div>
      {measured && (
        <button type="button" className="engine-progress__cancel" onClick={onCancel}>
          {t("translation.cancel")}
        </button>
      )}
    </div>
  );
}

// Each online model is offered once the key of its own service is stored.
function onlineModelOptions(keys: KeyFlags) {
  return onlineLanguageModels.map((model) => ({ value: model.id, label: model.id, disabled: keys[model.provider] !== true }));
}

function EngineHints({ status }: { status: OllamaStatus | null }) {
  const { t } = useTranslation();
  return (
    <>
      {status !== null && !status.binaryInstalled && (
        <div className="ai-notice ai-notice--info">
          <Info size={16} aria-hidden="true" />
          <span>{t("aiEngine.ollamaRequiredHint")}</span>
        </div>
      )}
      {status?.binaryInstalled && !status.serverRunning && (
        <p className="ai-hint">{t("aiEngine.ollamaStartingHint")}</p>
      )}
    </>
  );
}

function PullButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="engine-button" disabled={busy} onClick={onClick}>
      <Download size={14} aria-hidden="true" />
      {t("translation.pullModelButton")}
    </button>
  );
}

function OnlineModelRow({
  label,
  value,
  keys,
  onChange,
}: {
  label: string;
  value: string;
  keys: KeyFlags;
  onChange: (model: string) => void;
}) {
  const { t } = useTranslation();
  const anyKey = keys.openAi === true || keys.gemini === true;
  return (
    <div className="ai-block">
      <SettingRow label={label}>
        <SelectBox
          value={value}
          aria-label={label}
          options={onlineModelOptions(keys)}
          disabled={!anyKey}
          onChange={onChange}
        />
      </SettingRow>
      {!anyKey && <p className="ai-hint">{t("aiEngine.apiKeyRequiredHint")}</p>}
    </div>
  );
}

export function FormattingModelSection({
  settings,
  keys,
  localAi,
}: {
  settings: Settings;
  keys: KeyFlags;
  localAi: LocalAi;
}) {
  const { t } = useTranslation();
  const { status, busy } = localAi;
  const mode = formattingModeOf(settings);
  const offlineModel = offlineFormattingModelOf(settings);
  return (
    <>
      <SettingRow label="">
        <SegmentedControl
          value={mode}
          aria-label={t("aiEngine.formattingModel")}
          options={modeOptions(t, "transcription")}
          onChange={(value) => void settingsStore.updateSetting("output_rules_mode", value)}
        />
      </SettingRow>
      <RowDivider />
      {mode === "online" ? (
        <OnlineModelRow
          label={t("aiEngine.onlineFormatModel")}
          value={settings.outputRulesModel}
          keys={keys}
          onChange={(model) => void settingsStore.updateSetting("output_rules_model", model)}
        />
      ) : (
        <div className="ai-stack ai-stack--tight">
          <EngineHints status={status} />
          <SettingRow label={t("aiEngine.offlineFormatModel")}>
            <span className="ai-model-name">{offlineModel}</span>
          </SettingRow>
          {status?.serverRunning && !status.formattingModelAvailable && (
            <SettingRow label={t("aiEngine.pullFormatModel")}>
              <PullButton busy={busy} onClick={() => void localAi.pull(offlineModel)} />
            </SettingRow>
          )}
          <p className="ai-hint">{t("aiEngine.offlineFormatNote")}</p>
        </div>
      )}
    </>
  );
}

export function TranslationModelSection({
  settings,
  keys,
  localAi,
}: {
  settings: Settings;
  keys: KeyFlags;
  localAi: LocalAi;
}) {
  const { t } = useTranslation();
  const { status, busy } = localAi;
  const offlineModel = offlineTranslationModelOf(settings);
  return (
    <>
      <SettingRow label="">
        <SegmentedControl
          value={settings.translationMode}
          aria-label={t("aiEngine.translationModel")}
          options={modeOptions(t, "translation")}
          onChange={(value) => void settingsStore.updateSetting("translation_mode", value)}
        />
      </SettingRow>
      <RowDivider />
      {settings.translationMode === "online" && (
        <OnlineModelRow
          label={t("translation.onlineModel")}
          value={settings.onlineTranslationModel}
          keys={keys}
          onChange={(model) => void settingsStore.updateSetting("online_translation_model", model)}
        />
      )}
      {settings.translationMode === "offline" && (
        <div className="ai-stack ai-stack--loose">
          <EngineHints status={status} />
          <SettingRow label={t("translation.offlineModel")}>
            <SelectBox
              value={offlineModel}
              aria-label={t("translation.offlineModel")}
              options={offlineTranslationModels.map((model) => ({ value: model, label: model }))}
              onChange={(model) => void settingsStore.updateSetting("offline_translation_model", model)}
            />
          </SettingRow>
          {status?.serverRunning && !status.modelAvailable && (
            <SettingRow label={t("translation.pullModel")}>
              <PullButton busy={busy} onClick={() => void localAi.pull(offlineModel)} />
            </SettingRow>
          )}
        </div>
      )}
    </>
  );
}
