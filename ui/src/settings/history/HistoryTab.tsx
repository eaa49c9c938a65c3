import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ChevronLeft, ChevronRight, Search, X } from "lucide-react";
import { PageHeader, confirmDialog } from "../../components";
import { uiI18n } from "../../i18n/instance";
import { historyStore, useHistory } from "../../stores/historyStore";
import type { SaveOutcome } from "../../stores/outcome";
import { reportFailure } from "../pages/shared";
import { HistoryRow } from "./HistoryRow";
import "./history.css";

const SEARCH_DEBOUNCE_MS = 300;

// A page of the history that could not be read (a search the core refuses, a database error)
// keeps the rows shown and says why.
function reportLoad(loading: Promise<SaveOutcome>): void {
  void loading.then((loaded) => reportFailure(loaded, (error) => uiI18n.t("history.loadFailed", { error })));
}

function search(query: string): void {
  reportLoad(historyStore.searchHistory(query));
}

export function HistoryTab() {
  const { t } = useTranslation();
  const { entries, totalCount, isLoading, searchQuery, currentPage, totalPages } = useHistory();
  const [searchText, setSearchText] = useState(() => historyStore.state.get().searchQuery);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelSearch = () => {
    if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    searchTimer.current = null;
  };

  useEffect(() => {
    reportLoad(historyStore.loadHistory());
    return cancelSearch;
  }, []);

  const onSearchText = (text: string) => {
    setSearchText(text);
    cancelSearch();
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      search(text);
    }, SEARCH_DEBOUNCE_MS);
  };
  const clearSearch = () => {
    setSearchText("");
    cancelSearch();
    search("");
  };
  const askDelete = async (id: string) => {
    if (await confirmDialog(t("history.deleteConfirm"), { variant: "destructive" })) {
      reportFailure(await historyStore.deleteEntry(id), (error) => t("history.deleteFailed", { error }));
    }
  };

  return (
    <div className="history-page">
      <div className="history-page__head">
        <PageHeader title={t("history.title")} subtitle={t("history.subtitle")} />
        <div className="history-search">
          <Search size={15} className="history-search__icon" aria-hidden="true" />
          <input
            type="text"
            className="history-search__field"
            value={searchText}
            aria-label={t("history.searchLabel")}
            placeholder={t("history.searchPlaceholder")}
            onChange={(event) => onSearchText(event.target.value)}
          />
          {searchText !== "" && (
            <button
              type="button"
              className="history-search__clear"
              data-testid="history-search-clear"
              aria-label={t("history.clearSearch")}
              title={t("history.clearSearch")}
              onClick={clearSearch}
            >
              <X size={13} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      {isLoading ? (
        <div className="history-page__notice history-page__notice--loading animate-pulse">{t("common.loading")}</div>
      ) : entries.length === 0 ? (
        <div className="history-page__notice">
          {searchQuery !== "" ? t("history.noSearchResults") : t("history.noHistory")}
        </div>
      ) : (
        <div className="history-list">
          <div className="history-list__head">
            <span className="history-list__date">{t("history.dateHeader")}</span>
            <span className="history-list__content">{t("history.contentHeader")}</span>
            <span className="history-list__duration">{t("history.duration")}</span>
            <span className="history-list__mode">{t("history.mode")}</span>
            <span className="history-list__actions" />
          </div>
          <div className="history-list__rows">
            {entries.map((entry) => (
              <HistoryRow
                key={entry.id}
                entry={entry}
                searchQuery={searchQuery}
                onCopy={(text) => void historyStore.copyToClipboard(text)}
                onDelete={(id) => void askDelete(id)}
              />
            ))}
          </div>
          <div className="history-list__footer">
            <span className="history-list__count">{t("history.totalCount", { count: totalCount })}</span>
            {totalPages > 1 && (
              <div className="history-pager">
                <button
                  type="button"
                  className="history-pager__button"
                  disabled={currentPage <= 1}
                  onClick={() => reportLoad(historyStore.setPage(currentPage - 1))}
                >
                  <ChevronLeft size={13} aria-hidden="true" />
                  {t("history.prev")}
                </button>
                <span className="history-pager__label">
                  {t("history.page", { current: currentPage, total: totalPages })}
                </span>
                <button
                  type="button"
                  className="history-pager__button"
                  disabled={currentPage >= totalPages}
                  onClick={() => reportLoad(historyStore.setPage(currentPage + 1))}
                >
                  {t("history.next")}
                  <ChevronRight size={13} aria-hidden="true" />
                </button>
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
