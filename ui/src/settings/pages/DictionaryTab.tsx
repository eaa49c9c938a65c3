import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { PageFrame, PageHeader, SectionDivider, askDialog, confirmDialog } from "../../components";
import { dictionaryStore, useDictionary } from "../../stores/dictionaryStore";
import {
  DeleteRowButton,
  EntryLine,
  ListFileButtons,
  RuleTable,
  readTextFile,
  reportFailure,
  saveCsvFile,
  shortName,
  utcDate,
} from "./shared";

const DICTIONARY_FILE_NAME = "Tamberly_dictionary.csv";

export function DictionaryTab() {
  const { t } = useTranslation();
  const { entries, isLoading } = useDictionary();

  useEffect(() => {
    void dictionaryStore
      .loadDictionary()
      .then((loaded) => reportFailure(loaded, (error) => t("dictionary.loadFailed", { error })));
    // Loaded once per showing of the page; t only words the failure.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const askDelete = async (id: string) => {
    if (await confirmDialog(t("dictionary.deleteConfirm"), { variant: "destructive" })) {
      reportFailure(await dictionaryStore.deleteEntry(id), (error) => t("dictionary.deleteFailed", { error }));
    }
  };
  const askClear = async () => {
    if (await confirmDialog(t("dictionary.clearConfirm"), { variant: "destructive" })) {
      reportFailure(await dictionaryStore.clearAll(), (error) => t("dictionary.clearFailed", { error }));
    }
  };
  // OK overwrites entries with the same reading and Cancel skips them; closing the question
  // without either (Escape, a click beside it) imports nothing.
  const importFile = async (file: File) => {
    const answer = await askDialog(t("dictionary.importModeConfirm"));
    if (answer === "dismissed") return;
    const importFailed = (error: string) => t("dictionary.importFailed", { error });
    const text = await readTextFile(file);
    if (!text.ok) {
      reportFailure(text, importFailed);
      return;
    }
    if (!text.data) return;
    reportFailure(await dictionaryStore.importCsv(text.data, answer === "confirmed" ? "overwrite" : "skip"), importFailed);
  };
  const exportFile = async () => {
    const exportFailed = (error: string) => t("dictionary.exportFailed", { error });
    const csv = await dictionaryStore.exportCsv();
    if (!csv.ok) reportFailure(csv, exportFailed);
    else reportFailure(await saveCsvFile(DICTIONARY_FILE_NAME, csv.data, "Dictionary export failed:"), exportFailed);
  };

  return (
    <PageFrame>
      <PageHeader title={t("dictionary.title")} subtitle={t("dictionary.subtitle")} />
      <SectionDivider />
      <div className="entry-block">
        <EntryLine
          fields={[
            { label: t("dictionary.readingHeader"), placeholder: t("dictionary.readingPlaceholder") },
            { label: t("dictionary.displayHeader"), placeholder: t("dictionary.displayPlaceholder") },
          ]}
          addLabel={t("dictionary.add")}
          onAdd={([reading, display]) => dictionaryStore.addEntry(reading, display)}
          failureText={(error) => t("dictionary.addFailed", { error })}
        />
        {isLoading ? (
          <div className="entry-empty entry-empty--tall animate-pulse">{t("common.loading")}</div>
        ) : entries.length === 0 ? (
          <div className="entry-empty entry-empty--tall entry-empty--plain">{t("dictionary.noEntries")}</div>
        ) : (
          <RuleTable
            header={
              <>
                <span className="rule-table__main">{t("dictionary.readingHeader")}</span>
                <span className="rule-table__main">{t("dictionary.displayHeader")}</span>
                <span className="rule-table__date">{t("dictionary.dateAdded")}</span>
                <span className="rule-table__action" />
              </>
            }
          >
            {entries.map((entry) => (
              <div className="rule-table__row" role="row" key={entry.id} data-testid="dictionary-row">
                <span className="rule-table__main rule-table__text" title={entry.reading}>
                  {entry.reading}
                </span>
                <span className="rule-table__main rule-table__text" title={entry.display}>
                  {entry.display}
                </span>
                <span className="rule-table__date">{utcDate(entry.createdAt)}</span>
                <DeleteRowButton
                  label={t("common.deleteItem", { name: shortName(entry.reading) })}
                  onClick={() => void askDelete(entry.id)}
                />
              </div>
            ))}
          </RuleTable>
        )}
        <ListFileButtons
          hasEntries={entries.length > 0}
          labels={{ import: t("dictionary.import"), export: t("dictionary.export"), clearAll: t("dictionary.clearAll") }}
          chooserTestId="dictionary-file"
          onFile={(file) => void importFile(file)}
          onExport={() => void exportFile()}
          onClearAll={() => void askClear()}
        />
      </div>
    </PageFrame>
  );
}
