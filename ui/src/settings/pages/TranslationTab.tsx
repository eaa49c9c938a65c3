import { useTranslation } from "react-i18next";
import {
  PageFrame,
  PageHeader,
  RowDivider,
  SectionDivider,
  SelectBox,
  SettingRow,
  StatusNotice,
  ToggleSwitch,
  confirmDialog,
} from "../../components";
import { settingsStore, useSettings } from "../../stores/settingsStore";
import {
  DeleteRowButton,
  EntryLine,
  ModelStatusNotice,
  RuleTable,
  modelStatus,
  shortName,
  useApiKeyFlags,
} from "./shared";

export const translationOutputLanguages = ["ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"] as const;

export type StoredPrompts = { readable: true; prompts: string[] } | { readable: false; prompts: [] };

// The stored rule list is JSON text; anything but an array of strings reads as no rules.
export function parseTranslationPrompts(text: string | null | undefined): StoredPrompts {
  try {
    const value: unknown = JSON.parse(text ?? "[]");
    if (Array.isArray(value) && value.every((item) => typeof item === "string")) {
      return { readable: true, prompts: value };
    }
  } catch {
    // falls through to the unreadable case
  }
  return { readable: false, prompts: [] };
}

export function TranslationTab() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const keys = useApiKeyFlags();

  const stored = parseTranslationPrompts(settings?.translationPrompts);
  const prompts = stored.prompts;

  if (!settings) return null;
  const enabled = settings.translationEnabled;

  const remove = async (index: number) => {
    const confirmed = await confirmDialog(t("rules.deleteConfirm"), { variant: "destructive" });
    if (!confirmed) return;
    const current = parseTranslationPrompts(settingsStore.state.get().settings?.translationPrompts).prompts;
    // The list may have changed while the question was open; remove only the entry that was asked about.
    if (current[index] !== prompts[index]) return;
    void settingsStore.updateSetting(
      "translation_prompts",
      current.filter((_, position) => position !== index),
    );
  };

  const status = modelStatus(enabled, settings.translationMode, settings.onlineTranslationModel, keys);
  return (
    <PageFrame>
      <PageHeader title={t("translation.title")} subtitle={t("translation.subtitle")} />
      <ModelStatusNotice
        status={status}
        texts={{
          disabled: t("translation.statusDisabled"),
          offline: t("translation.statusOffline", { model: settings.offlineTranslationModel }),
          online: t("translation.statusOnline", { model: settings.onlineTranslationModel }),
          noApiKey: t("translation.statusNoApiKey"),
        }}
      />
      <SectionDivider />
      <div className="entry-block">
        <SettingRow label={t("translation.enabled")}>
          <ToggleSwitch
            checked={enabled}
            aria-label={t("translation.enabled")}
            onChange={(value) => void settingsStore.updateSetting("translation_enabled", value)}
          />
        </SettingRow>
        <RowDivider />
        <div
          className={`entry-block entry-block--animated${enabled ? "" : " entry-block--inactive"}`}
          aria-disabled={!enabled}
          data-testid="translation-dependent"
        >
          <SettingRow label={t("translation.outputLanguage")}>
            <SelectBox
              value={settings.outputLanguage}
              aria-label={t("translation.outputLanguage")}
              options={translationOutputLanguages.map((code) => ({ value: code, label: t(`language.${code}`) }))}
              onChange={(code) => void settingsStore.updateSetting("output_language", code)}
            />
          </SettingRow>
          <SectionDivider />
          <div className="entry-block__stack">
            <div className="entry-block__head">
              <span className="entry-block__title">{t("translation.translationPrompts")}</span>
              <span className="entry-block__count">{t("translation.promptCount", { count: prompts.length })}</span>
            </div>
            {!stored.readable && <StatusNotice tone="warning">{t("translation.promptsUnreadable")}</StatusNotice>}
            <EntryLine
              fields={[{ label: t("translation.newPromptLabel"), placeholder: t("translation.promptPlaceholder") }]}
              addLabel={t("translation.addPrompt")}
              onAdd={([text]) => settingsStore.saveSetting("translation_prompts", [...prompts, text])}
              failureText={(error) => t("common.settingsSaveFailed", { error })}
            />
            {prompts.length === 0 ? (
              <div className="entry-empty">{t("translation.noPrompts")}</div>
            ) : (
              <RuleTable
                header={
                  <>
                    <span className="rule-table__main">{t("translation.ruleHeader")}</span>
                    <span className="rule-table__action" />
                  </>
                }
              >
                {prompts.map((prompt, index) => (
                  <div className="rule-table__row" role="row" key={`${index}:${prompt}`}>
                    <span className="rule-table__main rule-table__text" title={prompt}>
                      {prompt}
                    </span>
                    <DeleteRowButton
                      label={t("common.deleteItem", { name: shortName(prompt) })}
                      onClick={() => void remove(index)}
                    />
                  </div>
                ))}
              </RuleTable>
            )}
          </div>
        </div>
      </div>
    </PageFrame>
  );
}
