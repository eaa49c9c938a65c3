import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import {
  PageFrame,
  PageHeader,
  SectionDivider,
  SectionHeader,
  SettingRow,
  ToggleSwitch,
  confirmDialog,
} from "../../components";
import { rulesStore, useRules } from "../../stores/rulesStore";
import { settingsStore, useSettings } from "../../stores/settingsStore";
import {
  DeleteRowButton,
  EntryLine,
  ListFileButtons,
  ModelStatusNotice,
  RuleTable,
  modelStatus,
  readTextFile,
  reportFailure,
  saveCsvFile,
  shortName,
  useApiKeyFlags,
  utcDate,
} from "./shared";
import type { SaveOutcome } from "../../stores/outcome";

const RULES_FILE_NAME = "Tamberly_rules.csv";

// One rule per line; surrounding white space (and the CR of CR LF) goes, blank lines add nothing.
export function rulesFromText(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// Adds the lines one after another, each with its reload, so the list keeps the file's order. A
// line the core refuses is left out; the first refusal is what the import reports.
async function importRules(lines: string[]): Promise<SaveOutcome> {
  let outcome: SaveOutcome = { ok: true };
  for (const line of lines) {
    const added = await rulesStore.addRule(line);
    if (!added.ok && outcome.ok) outcome = added;
  }
  return outcome;
}

export function OutputRulesTab() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const { rules, isLoading } = useRules();
  const keys = useApiKeyFlags();

  useEffect(() => {
    void rulesStore.loadRules().then((loaded) => reportFailure(loaded, (error) => t("rules.loadFailed", { error })));
    // Loaded once per showing of the page; t only words the failure.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (!settings) return null;
  const enabled = settings.outputRulesEnabled ?? false;
  const onlineModel = settings.outputRulesModel ?? "gpt-4.1-mini";
  const status = modelStatus(enabled, settings.outputRulesMode ?? "online", onlineModel, keys);

  const askDelete = async (id: string) => {
    if (await confirmDialog(t("rules.deleteConfirm"), { variant: "destructive" })) {
      reportFailure(await rulesStore.deleteRule(id), (error) => t("rules.deleteFailed", { error }));
    }
  };
  const askClear = async () => {
    if (await confirmDialog(t("rules.clearConfirm"), { variant: "destructive" })) {
      reportFailure(await rulesStore.clearAll(), (error) => t("rules.clearFailed", { error }));
    }
  };
  const exportRules = async () => {
    if (rules.length === 0) return;
    const content = rules.map((rule) => rule.content).join("\n");
    reportFailure(await saveCsvFile(RULES_FILE_NAME, content, "Rules export failed:"), (error) =>
      t("rules.exportFailed", { error }),
    );
  };
  const importFile = async (file: File) => {
    const text = await readTextFile(file);
    const outcome = text.ok ? await importRules(rulesFromText(text.data)) : text;
    reportFailure(outcome, (error) => t("rules.importFailed", { error }));
  };

  return (
    <PageFrame>
      <PageHeader title={t("outputRules.title")} subtitle={t("outputRules.subtitle")} />
      <ModelStatusNotice
        status={status}
        texts={{
          disabled: t("outputRules.statusDisabled"),
          offline: t("outputRules.statusOffline", { model: settings.offlineOutputRulesModel ?? "gemma4:e4b" }),
          online: t("outputRules.statusType1", { model: onlineModel }),
          noApiKey: t("outputRules.statusNoApiKey"),
        }}
      />
      <SectionDivider />
      <SettingRow label={t("outputRules.enabled")}>
        <ToggleSwitch
          checked={enabled}
          aria-label={t("outputRules.enabled")}
          onChange={(value) => void settingsStore.updateSetting("format_enabled", value)}
        />
      </SettingRow>
      <SectionDivider />
      <div
        className={`entry-block${enabled ? "" : " entry-block--inactive"}`}
        aria-disabled={!enabled}
        data-testid="rules-block"
      >
        <div className="entry-block__headings">
          <SectionHeader>{t("outputRules.globalRules")}</SectionHeader>
          <p className="entry-block__desc">{t("outputRules.globalRulesDesc")}</p>
        </div>
        <EntryLine
          fields={[{ label: t("outputRules.newRuleLabel"), placeholder: t("outputRules.contentPlaceholder") }]}
          addLabel={t("rules.add")}
          onAdd={([text]) => rulesStore.addRule(text)}
          failureText={(error) => t("rules.addFailed", { error })}
        />
        {isLoading ? (
          <div className="entry-empty animate-pulse">{t("common.loading")}</div>
        ) : rules.length === 0 ? (
          <div className="entry-empty">
            <span>{t("outputRules.noRules")}</span>
            <span className="entry-empty__example">例: 「句読点を正しく付ける」「敬語に統一する」</span>
          </div>
        ) : (
          <RuleTable
            header={
              <>
                <span className="rule-table__main">{t("rules.ruleHeader")}</span>
                <span className="rule-table__date">{t("rules.dateAdded")}</span>
                <span className="rule-table__action" />
              </>
            }
          >
            {rules.map((rule) => (
              <div className="rule-table__row" role="row" key={rule.id}>
                <span className="rule-table__main rule-table__text" title={rule.content}>
                  {rule.content}
                </span>
                <span className="rule-table__date">{utcDate(rule.createdAt)}</span>
                <DeleteRowButton
                  label={t("common.deleteItem", { name: shortName(rule.content) })}
                  onClick={() => void askDelete(rule.id)}
                />
              </div>
            ))}
          </RuleTable>
        )}
        <ListFileButtons
          hasEntries={rules.length > 0}
          labels={{ import: t("rules.import"), export: t("rules.export"), clearAll: t("rules.clearAll") }}
          chooserTestId="rules-file"
          onFile={(file) => void importFile(file)}
          onExport={() => void exportRules()}
          onClearAll={() => void askClear()}
        />
      </div>
    </PageFrame>
  );
}
