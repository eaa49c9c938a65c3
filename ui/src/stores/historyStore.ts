// The dictation history as the page shows it: one page of rows, the search that selected them and
// the page number. One store for the whole interface, so a user who comes back to the page finds
// the same search and page.
import { commands } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import type { HistoryEntry } from "../bindings/types";
import { loggedCommand } from "./loggedCommand";
import { saved, type SaveOutcome } from "./outcome";
import { createStore, useStore } from "./store";

export const HISTORY_PAGE_SIZE = 20;

export interface HistoryState {
  entries: HistoryEntry[];
  totalCount: number;
  isLoading: boolean;
  // The query of the last search; empty means the whole history.
  searchQuery: string;
  // Counted from 1.
  currentPage: number;
  totalPages: number;
}

export function createHistoryStore() {
  const state = createStore<HistoryState>({
    entries: [],
    totalCount: 0,
    isLoading: false,
    searchQuery: "",
    currentPage: 1,
    totalPages: 1,
  });

  // Loads the page the store names; a failure keeps the rows, count and pages of the last load and
  // tells why.
  async function loadHistory(): Promise<SaveOutcome> {
    const { searchQuery, currentPage } = state.get();
    const offset = (currentPage - 1) * HISTORY_PAGE_SIZE;
    state.set((current) => ({ ...current, isLoading: true }));
    const loaded = await loggedCommand("History load failed:", () =>
      searchQuery === ""
        ? commands.getHistory(offset, HISTORY_PAGE_SIZE)
        : commands.searchHistory(searchQuery, offset, HISTORY_PAGE_SIZE),
    );
    state.set((current) =>
      loaded.ok
        ? {
            ...current,
            entries: loaded.data.entries,
            totalCount: loaded.data.totalCount,
            totalPages: Math.max(1, Math.ceil(loaded.data.totalCount / HISTORY_PAGE_SIZE)),
            isLoading: false,
          }
        : { ...current, isLoading: false },
    );
    return loaded.ok ? saved : loaded;
  }

  function setPage(page: number): Promise<SaveOutcome> {
    state.set((current) => ({ ...current, currentPage: page }));
    return loadHistory();
  }

  return {
    state,
    loadHistory,
    setPage,
    // A search always starts at page 1; the query is used as typed, spaces included.
    searchHistory(query: string): Promise<SaveOutcome> {
      state.set((current) => ({ ...current, searchQuery: query, currentPage: 1 }));
      return loadHistory();
    },
    // Reloads the same page after the delete; when that emptied the last page, steps back to the
    // last page that still has rows.
    async deleteEntry(id: string): Promise<SaveOutcome> {
      const deleted = await loggedCommand("History entry delete failed:", () => commands.deleteHistoryEntry(id));
      if (!deleted.ok) return deleted;
      await loadHistory();
      const { entries, currentPage, totalPages, totalCount } = state.get();
      if (entries.length === 0 && totalCount > 0 && currentPage > totalPages) await setPage(totalPages);
      return saved;
    },
    async copyToClipboard(text: string): Promise<void> {
      try {
        await navigator.clipboard.writeText(text);
      } catch (error) {
        uiLog.error("Clipboard copy failed:", error);
      }
    },
  };
}

export const historyStore = createHistoryStore();

export function useHistory(): HistoryState {
  return useStore(historyStore.state);
}
