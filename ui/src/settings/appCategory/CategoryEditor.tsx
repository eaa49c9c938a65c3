import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ArrowLeft, Check, ChevronDown, CircleAlert, Download, LoaderCircle, Plus, Trash2, Upload } from "lucide-react";
import { commands } from "../../bindings/commands";
import { errorText } from "../../bindings/errorText";
import type { CategoryOverrides, FormatCategory } from "../../bindings/types";
import {
  ActionButton,
  PageFrame,
  RowDivider,
  SectionDivider,
  SelectBox,
  SettingRow,
  StatusNotice,
  TextInput,
  ToggleSwitch,
  useImeSafeEnter,
} from "../../components";
import { uiI18n } from "../../i18n/instance";
import type { SaveOutcome } from "../../stores/formatCategoryStore";
import { useOpenSettingsTab } from "../navigation";
import { reportFailure, shortName } from "../pages/shared";
import { categoryIcons, resolveCategoryIconKey } from "./categoryIcons";
import { addChip, appendRules, CATEGORY_ITEM_MAX_CHARS, charCount, CATEGORY_PROMPT_MAX_CHARS } from "./categoryLimits";
import { EditableChip } from "./EditableChip";
import { OverrideModeSelector, TranslationOverrideSelector } from "./OverrideSelectors";

export const AUTOSAVE_DELAY_MS = 600;
const SAVED_SHOWN_MS = 2000;

export const categoryOnlineTranscriptionModels = ["gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"];
export const categoryOfflineTranscriptionModels = [
  "whisper-tiny",
  "whisper-base",
  "whisper-small",
  "whisper-medium",
  "whisper-large-v3-turbo",
  "whisper-large-v3",
  "kotoba-whisper-v2",
  "sensevoice-small",
];
export const categoryOnlineTranslationModels = [
  "gpt-4.1-nano",
  "gpt-4.1-mini",
  "gemini-2.5-flash-lite",
  "gemini-2.5-flash",
];
export const categoryOfflineTranslationModels = ["translategemma", "translategemma:12b", "translategemma:27b"];
export const categoryOutputLanguages = ["ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"] as const;

const overrideFields = [
  "transcriptionMode",
  "onlineModel",
  "offlineModel",
  "translationEnabled",
  "translationMode",
  "onlineTranslationModel",
  "offlineTranslationModel",
  "outputLanguage",
  "icon",
] as const satisfies readonly (keyof CategoryOverrides)[];

function overridesOf(category: FormatCategory): CategoryOverrides {
  const from = category.overrides;
  return Object.fromEntries(
    overrideFields.map((field) => [field, from?.[field] ?? null]),
  ) as unknown as CategoryOverrides;
}

// Null when nothing is overridden: the global settings apply throughout.
export function overridesToSend(overrides: CategoryOverrides): CategoryOverrides | null {
  return overrideFields.every((field) => overrides[field] === null) ? null : { ...overrides };
}

function rulesOf(formatPrompt: string): string[] {
  return formatPrompt.split("\n").filter((line) => line.trim() !== "");
}

type SaveStatus = { kind: "idle" } | { kind: "saving" } | { kind: "saved" } | { kind: "failed"; error: string };

interface Props {
  category: FormatCategory;
  onBack: () => void;
  onSave: (category: FormatCategory) => Promise<SaveOutcome>;
  readOnly: boolean;
}

interface ChipFieldProps {
  chips: string[];
  onChange: (chips: string[]) => void;
  placeholder: string;
  readOnly: boolean;
  label: string;
}

// Chips with an input: Enter or a comma adds the text, Backspace in an empty input removes the last chip.
function ChipField({ chips, onChange, placeholder, readOnly, label }: ChipFieldProps) {
  const [input, setInput] = useState("");
  const commit = () => {
    onChange(addChip(chips, input));
    setInput("");
  };
  const enter = useImeSafeEnter(commit);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === ",") {
      event.preventDefault();
      commit();
    } else if (event.key === "Backspace" && input === "" && chips.length > 0) {
      event.preventDefault();
      onChange(chips.slice(0, -1));
    } else {
      enter.onKeyDown(event);
    }
  };
  return (
    <div className={`chip-box${readOnly ? " chip-box--disabled" : ""}`}>
      {chips.map((chip, index) => (
        <EditableChip
          key={`${index}-${chip}`}
          value={chip}
          readOnly={readOnly}
          onRemove={() => onChange(chips.filter((_item, at) => at !== index))}
          onEdit={(text) => {
            const value = text.trim();
            if (value === "") onChange(chips.filter((_item, at) => at !== index));
            else if (charCount(value) <= CATEGORY_ITEM_MAX_CHARS) {
              onChange(chips.map((item, at) => (at === index ? value : item)));
            }
          }}
        />
      ))}
      <input
        className="chip-box__input"
        aria-label={label}
        value={input}
        maxLength={CATEGORY_ITEM_MAX_CHARS}
        disabled={readOnly}
        placeholder={chips.length === 0 ? placeholder : undefined}
        onChange={(event) => setInput(event.target.value)}
        onCompositionStart={enter.onCompositionStart}
        onCompositionEnd={enter.onCompositionEnd}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

interface PickerProps {
  items: string[];
  chosen: string[];
  onPick: (item: string) => void;
  onClose: () => void;
  emptyText: string;
  heading?: string;
  filter?: { value: string; onChange: (value: string) => void; placeholder: string; label: string };
  closeLabel: string;
}

function PickerPanel({ items, chosen, onPick, onClose, emptyText, heading, filter, closeLabel }: PickerProps) {
  const lowered = new Set(chosen.map((item) => item.toLowerCase()));
  const needle = filter?.value.toLowerCase() ?? "";
  const shown = items.filter((item) => item.toLowerCase().includes(needle));
  return (
    <div className="picker">
      <div className="picker__top">
        {filter ? (
          <input
            className="picker__filter"
            // The filter takes the focus when the picker opens.
            autoFocus
            value={filter.value}
            aria-label={filter.label}
            placeholder={filter.placeholder}
            onChange={(event) => filter.onChange(event.target.value)}
          />
        ) : (
          <span className="picker__heading">{heading}</span>
        )}
        <button type="button" className="picker__close" onClick={onClose}>
          {closeLabel}
        </button>
      </div>
      <div className="picker__list">
        {shown.length === 0 ? (
          <p className="picker__empty">{emptyText}</p>
        ) : (
          shown.map((item, index) => {
            const taken = lowered.has(item.toLowerCase());
            return (
              <button
                key={`${index}-${item}`}
                type="button"
                className={`picker__item${taken ? " picker__item--taken" : ""}`}
                disabled={taken}
                onClick={() => onPick(item)}
              >
                <span className="picker__item-text">{item}</span>
                {taken && <span aria-hidden="true">✓</span>}
              </button>
            );
          })
        )}
      </div>
    </div>
  );
}

export function CategoryEditor({ category, onBack, onSave, readOnly }: Props) {
  const { t } = useTranslation();
  const openTab = useOpenSettingsTab();
  const [enabled, setEnabled] = useState(category.enabled);
  const [processes, setProcesses] = useState(category.processPatterns);
  const [keywords, setKeywords] = useState(category.browserKeywords);
  const [rules, setRules] = useState(() => rulesOf(category.formatPrompt));
  const [overrides, setOverrides] = useState(() => overridesOf(category));
  const [advancedOpen, setAdvancedOpen] = useState(category.overrides !== null);
  const [ruleInput, setRuleInput] = useState("");
  const [picker, setPicker] = useState<{ items: string[]; filter: string } | null>(null);
  const [titles, setTitles] = useState<string[] | null>(null);
  const [status, setStatus] = useState<SaveStatus>({ kind: "idle" });
  const fileInput = useRef<HTMLInputElement>(null);

  // What a save sends is built from the newest state and the newest record, whenever it runs.
  const latest = useRef({ category, enabled, processes, keywords, rules, overrides, onSave });
  useLayoutEffect(() => {
    latest.current = { category, enabled, processes, keywords, rules, overrides, onSave };
  });
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const mounted = useRef(true);

  const saveLatest = async (): Promise<SaveOutcome> => {
    const now = latest.current;
    return now.onSave({
      ...now.category,
      enabled: now.enabled,
      processPatterns: now.processes,
      browserKeywords: now.keywords,
      formatPrompt: now.rules.join("\n"),
      overrides: overridesToSend(now.overrides),
    });
  };

  // Shows what the core said about the newest save, unless the user changed something since.
  const report = (outcome: SaveOutcome, startedAt: number) => {
    if (!mounted.current || startedAt !== generation.current) return;
    if (outcome.ok) {
      setStatus({ kind: "saved" });
      idleTimer.current = setTimeout(() => setStatus({ kind: "idle" }), SAVED_SHOWN_MS);
    } else {
      setStatus({ kind: "failed", error: outcome.error });
    }
  };

  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false;
      return;
    }
    generation.current += 1;
    const startedAt = generation.current;
    if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    if (idleTimer.current !== null) clearTimeout(idleTimer.current);
    setStatus({ kind: "saving" });
    saveTimer.current = setTimeout(() => {
      saveTimer.current = null;
      void saveLatest().then((outcome) => report(outcome, startedAt));
    }, AUTOSAVE_DELAY_MS);
    // saveLatest and report read refs only.
  }, [processes, keywords, rules, overrides]);

  // Edits still waiting for their timer are saved when the editor goes away; a refusal then can
  // only be told in a notice.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (idleTimer.current !== null) clearTimeout(idleTimer.current);
      if (saveTimer.current !== null) {
        clearTimeout(saveTimer.current);
        saveTimer.current = null;
        void saveLatest().then((outcome) =>
          reportFailure(outcome, (error) => uiI18n.t("format.updateFailed", { error })),
        );
      }
    };
  }, []);

  // Back leaves only once the edits are stored: a refusal keeps the editor open with the reason.
  const goBack = async () => {
    if (saveTimer.current !== null) {
      clearTimeout(saveTimer.current);
      saveTimer.current = null;
    }
    generation.current += 1;
    const outcome = await saveLatest();
    if (!outcome.ok) {
      if (mounted.current) setStatus({ kind: "failed", error: outcome.error });
      return;
    }
    onBack();
  };

  const toggleEnabled = (next: boolean) => {
    setEnabled(next);
    void onSave({ ...category, enabled: next }).then((outcome) => {
      if (!outcome.ok && mounted.current) setStatus({ kind: "failed", error: outcome.error });
    });
  };

  const setOverride = <K extends keyof CategoryOverrides>(field: K, value: CategoryOverrides[K]) =>
    setOverrides((current) => ({ ...current, [field]: value }));

  const addRule = () => {
    const rule = ruleInput.trim();
    if (rule === "") return;
    const next = appendRules(rules, [rule]);
    if (next.length === rules.length) return;
    setRules(next);
    setRuleInput("");
  };
  const ruleEnter = useImeSafeEnter(addRule);
  const ruleFits = charCount([...rules, ruleInput.trim()].join("\n")) <= CATEGORY_PROMPT_MAX_CHARS;

  // A file that cannot be read as text adds nothing and says why.
  const importRules = async (file: File | undefined) => {
    if (!file) return;
    let text: string;
    try {
      text = await file.text();
    } catch (error) {
      reportFailure({ ok: false, error: errorText(error) }, (reason) => t("rules.importFailed", { error: reason }));
      return;
    }
    const lines = text
      .split("\n")
      .map((line) => line.trim())
      .filter((line) => line !== "");
    setRules((current) => appendRules(current, lines));
  };

  const exportRules = async () => {
    if (rules.length === 0) return;
    let outcome: SaveOutcome;
    try {
      const name = `Tamberly_${category.id}_rules.csv`;
      const written = await commands.saveTextFile(name, rules.join("\n"), "CSV", ["csv"]);
      outcome = written.status === "ok" ? { ok: true } : { ok: false, error: String(written.error) };
    } catch (error) {
      outcome = { ok: false, error: errorText(error) };
    }
    reportFailure(outcome, (error) => t("rules.exportFailed", { error }));
  };

  const openPicker = async () => {
    const result = await commands.getRunningProcesses();
    if (result.status === "ok") setPicker({ items: result.data, filter: "" });
  };
  const openTitles = async () => {
    const result = await commands.getBrowserWindowTitles();
    if (result.status === "ok") setTitles(result.data);
  };

  const selectedIcon = resolveCategoryIconKey(category.id, overrides.icon);
  const modelOptions = (models: readonly string[]) => [
    { value: "", label: t("format.globalValue") },
    ...models.map((model) => ({ value: model, label: model })),
  ];
  const translationOn = overrides.translationEnabled === true;

  return (
    <PageFrame>
      <div className="editor-header">
        <button type="button" className="editor-back" onClick={() => void goBack()}>
          <ArrowLeft size={13} aria-hidden="true" />
          {t("format.back")}
        </button>
        <div className="editor-status" role="status">
          {status.kind === "saving" && (
            <span className="editor-status__saving">
              <LoaderCircle size={12} className="animate-spin" aria-hidden="true" />
              {t("format.statusSaving")}
            </span>
          )}
          {status.kind === "saved" && (
            <span className="editor-status__saved">
              <Check size={12} aria-hidden="true" />
              {t("format.statusSaved")}
            </span>
          )}
          {status.kind === "failed" && (
            <span className="editor-status__failed">
              <CircleAlert size={12} aria-hidden="true" />
              {t("format.updateFailed", { error: status.error })}
            </span>
          )}
        </div>
      </div>
      <div className="page-header">
        <h1 className="page-header__title">{t("format.editTitle", { name: category.name })}</h1>
        <p className="page-header__subtitle">{t("format.editSubtitle")}</p>
      </div>
      {readOnly && (
        <StatusNotice tone="warning">
          <span className="editor-read-only">
            {t("appCategory.readOnlyNotice")}
            <button type="button" className="editor-read-only__link" onClick={() => openTab("outputRules")}>
              {t("appCategory.openTextFormatting")}
            </button>
          </span>
        </StatusNotice>
      )}
      <div className="editor-sections">
        <SectionDivider />
        <SettingRow label={t("format.enableCategory")}>
          <ToggleSwitch
            checked={enabled}
            onChange={toggleEnabled}
            disabled={readOnly}
            aria-label={t("format.enableCategory")}
          />
        </SettingRow>
        <RowDivider />
        <div className="editor-block">
          <span className="editor-label" id="category-icon-label">
            {t("format.iconLabel")}
          </span>
          <div className="icon-picker" role="group" aria-labelledby="category-icon-label">
            {Object.entries(categoryIcons).map(([key, Icon]) => (
              <button
                key={key}
                type="button"
                aria-label={t(`format.icons.${key}` as "format.icons.mail")}
                title={t(`format.icons.${key}` as "format.icons.mail")}
                aria-pressed={key === selectedIcon}
                className={`icon-picker__button${key === selectedIcon ? " icon-picker__button--selected" : ""}`}
                disabled={readOnly}
                onClick={() => setOverride("icon", key)}
              >
                <Icon size={16} aria-hidden="true" />
              </button>
            ))}
          </div>
        </div>
        <RowDivider />
        <div className="editor-block">
          <div className="editor-block__head">
            <span className="editor-label">{t("format.processNames")}</span>
            <button type="button" className="editor-small-button" disabled={readOnly} onClick={() => void openPicker()}>
              {t("format.selectFromRunningBtn")}
            </button>
          </div>
          <ChipField
            chips={processes}
            onChange={setProcesses}
            placeholder={t("format.processNamesPlaceholder")}
            readOnly={readOnly}
            label={t("format.processNames")}
          />
          <p className="editor-help">{t("format.processNamesHelp")}</p>
          {picker && (
            <PickerPanel
              items={picker.items}
              chosen={processes}
              onPick={(item) => setProcesses((current) => addChip(current, item))}
              onClose={() => setPicker(null)}
              emptyText={t("format.noProcessesFound")}
              closeLabel={t("common.cancel")}
              filter={{
                value: picker.filter,
                onChange: (filter) => setPicker((current) => (current ? { ...current, filter } : current)),
                placeholder: t("format.filterProcesses"),
                label: t("format.filterProcessesLabel"),
              }}
            />
          )}
        </div>
        <RowDivider />
        <div className="editor-block">
          <div className="editor-block__head">
            <span className="editor-label">{t("format.browserKeywordsLabel")}</span>
            <button type="button" className="editor-small-button" disabled={readOnly} onClick={() => void openTitles()}>
              {t("format.checkBrowsers")}
            </button>
          </div>
          <ChipField
            chips={keywords}
            onChange={setKeywords}
            placeholder={t("format.browserKeywordsInputPlaceholder")}
            readOnly={readOnly}
            label={t("format.browserKeywordsLabel")}
          />
          <p className="editor-help">{t("format.browserKeywordsHelp")}</p>
          {titles && (
            <PickerPanel
              items={titles}
              chosen={keywords}
              onPick={(item) => setKeywords((current) => addChip(current, item))}
              onClose={() => setTitles(null)}
              emptyText={t("format.noBrowserWindows")}
              heading={t("format.currentBrowserTitles")}
              closeLabel={t("common.cancel")}
            />
          )}
        </div>
        <RowDivider />
        <div className="editor-block">
          <span className="editor-label">{t("format.appSpecificRules")}</span>
          <p className="editor-help">{t("format.appSpecificRulesHelp")}</p>
          <div className="rule-add">
            <TextInput
              value={ruleInput}
              aria-label={t("format.appSpecificRules")}
              placeholder={t("format.appSpecificRulesPlaceholder")}
              disabled={readOnly}
              onChange={(event) => setRuleInput(event.target.value)}
              {...ruleEnter}
            />
            <ActionButton
              variant="primary"
              icon={<Plus size={13} aria-hidden="true" />}
              disabled={readOnly || ruleInput.trim() === "" || !ruleFits}
              onClick={addRule}
            >
              {t("rules.add")}
            </ActionButton>
          </div>
          {rules.length === 0 ? (
            <p className="rule-empty">{t("format.noAppRules")}</p>
          ) : (
            <table className="rule-table">
              <thead>
                <tr>
                  <th>{t("rules.ruleHeader")}</th>
                  <th className="rule-table__actions" />
                </tr>
              </thead>
              <tbody>
                {rules.map((rule, index) => (
                  <tr key={`${index}-${rule}`}>
                    <td className="rule-table__text">{rule}</td>
                    <td className="rule-table__actions">
                      <button
                        type="button"
                        className="rule-table__delete"
                        aria-label={t("common.deleteItem", { name: shortName(rule) })}
                        disabled={readOnly}
                        onClick={() => setRules((current) => current.filter((_rule, at) => at !== index))}
                      >
                        <Trash2 size={14} aria-hidden="true" />
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <div className="rule-files">
            <input
              ref={fileInput}
              type="file"
              accept=".csv"
              hidden
              data-testid="rule-import"
              onChange={(event) => {
                const input = event.currentTarget;
                void importRules(input.files?.[0]).finally(() => {
                  input.value = "";
                });
              }}
            />
            <ActionButton
              icon={<Upload size={14} aria-hidden="true" />}
              disabled={readOnly}
              onClick={() => fileInput.current?.click()}
            >
              {t("rules.import")}
            </ActionButton>
            <ActionButton
              icon={<Download size={14} aria-hidden="true" />}
              disabled={readOnly || rules.length === 0}
              onClick={() => void exportRules()}
            >
              {t("rules.export")}
            </ActionButton>
          </div>
        </div>
        <SectionDivider />
        <button
          type="button"
          className={`advanced-toggle${advancedOpen ? " advanced-toggle--open" : ""}`}
          aria-expanded={advancedOpen}
          disabled={readOnly}
          onClick={() => setAdvancedOpen((open) => !open)}
        >
          <span className="advanced-toggle__text">
            <span className="advanced-toggle__title">{t("format.advancedSettings")}</span>
            <span className="advanced-toggle__help">{t("format.advancedSettingsHelp")}</span>
          </span>
          <ChevronDown size={16} className="advanced-toggle__chevron" aria-hidden="true" />
        </button>
        {advancedOpen && (
          <div className="advanced-panel">
            <div className="advanced-group">
              <h4 className="advanced-group__title">{t("format.transcriptionOverrides")}</h4>
              <SettingRow label={t("format.modeLabel")}>
                <OverrideModeSelector
                  label={`${t("format.transcriptionOverrides")}: ${t("format.modeLabel")}`}
                  value={overrides.transcriptionMode}
                  onChange={(value) => setOverride("transcriptionMode", value)}
                  disabled={readOnly}
                />
              </SettingRow>
              {overrides.transcriptionMode === "online" && (
                <SettingRow label={t("format.transcriptionModelOnline")}>
                  <SelectBox
                    aria-label={t("format.transcriptionModelOnline")}
                    value={overrides.onlineModel ?? ""}
                    options={modelOptions(categoryOnlineTranscriptionModels)}
                    onChange={(value) => setOverride("onlineModel", value || null)}
                    disabled={readOnly}
                  />
                </SettingRow>
              )}
              {overrides.transcriptionMode === "offline" && (
                <SettingRow label={t("format.transcriptionModelOffline")}>
                  <SelectBox
                    aria-label={t("format.transcriptionModelOffline")}
                    value={overrides.offlineModel ?? ""}
                    options={modelOptions(categoryOfflineTranscriptionModels)}
                    onChange={(value) => setOverride("offlineModel", value || null)}
                    disabled={readOnly}
                  />
                </SettingRow>
              )}
            </div>
            <SectionDivider />
            <div className="advanced-group">
              <h4 className="advanced-group__title">{t("format.translationOverrides")}</h4>
              <SettingRow label={t("format.translationLabel")}>
                <TranslationOverrideSelector
                  label={t("format.translationLabel")}
                  value={overrides.translationEnabled}
                  onChange={(value) => setOverride("translationEnabled", value)}
                  disabled={readOnly}
                />
              </SettingRow>
              <RowDivider />
              <SettingRow label={t("format.modeLabel")}>
                <OverrideModeSelector
                  label={`${t("format.translationOverrides")}: ${t("format.modeLabel")}`}
                  value={overrides.translationMode}
                  onChange={(value) => setOverride("translationMode", value)}
                  disabled={readOnly || !translationOn}
                />
              </SettingRow>
              <RowDivider />
              <SettingRow label={t("format.outputLanguage")}>
                <SelectBox
                  aria-label={t("format.outputLanguage")}
                  value={overrides.outputLanguage ?? ""}
                  options={[
                    { value: "", label: t("format.globalValue") },
                    ...categoryOutputLanguages.map((code) => ({ value: code, label: t(`language.${code}`) })),
                  ]}
                  onChange={(value) => setOverride("outputLanguage", value || null)}
                  disabled={readOnly || !translationOn}
                />
              </SettingRow>
              {overrides.translationMode === "online" && (
                <SettingRow label={t("format.translationModelOnline")}>
                  <SelectBox
                    aria-label={t("format.translationModelOnline")}
                    value={overrides.onlineTranslationModel ?? ""}
                    options={modelOptions(categoryOnlineTranslationModels)}
                    onChange={(value) => setOverride("onlineTranslationModel", value || null)}
                    disabled={readOnly || !translationOn}
                  />
                </SettingRow>
              )}
              {overrides.translationMode === "offline" && (
                <SettingRow label={t("format.translationModelOffline")}>
                  <SelectBox
                    aria-label={t("format.translationModelOffline")}
                    value={overrides.offlineTranslationModel ?? ""}
                    options={modelOptions(categoryOfflineTranslationModels)}
                    onChange={(value) => setOverride("offlineTranslationModel", value || null)}
                    disabled={readOnly || !translationOn}
                  />
                </SettingRow>
              )}
            </div>
          </div>
        )}
      </div>
    </PageFrame>
  );
}
