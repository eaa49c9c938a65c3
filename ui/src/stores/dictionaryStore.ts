// The user dictionary as the core lists it (oldest first). One store for the whole interface:
// the last list outlives the page and shows again while the next load runs.
import { commands, type CommandResult } from "../bindings/commands";
import type { UserDictionaryEntry } from "../bindings/types";
import { loggedCommand } from "./loggedCommand";
import { saved, type CommandOutcome, type SaveOutcome } from "./outcome";
import { createStore, useStore } from "./store";

export type DictionaryImportMode = "skip" | "overwrite";

export interface DictionaryState {
  entries: UserDictionaryEntry[];
  isLoading: boolean;
}

export function createDictionaryStore() {
  const state = createStore<DictionaryState>({ entries: [], isLoading: false });

  // A failed load keeps the last list and tells why.
  async function loadDictionary(): Promise<SaveOutcome> {
    state.set((current) => ({ ...current, isLoading: true }));
    const loaded = await loggedCommand("Dictionary load failed:", () => commands.listDictionary());
    state.set((current) => ({ entries: loaded.ok ? loaded.data : current.entries, isLoading: false }));
    return loaded.ok ? saved : loaded;
  }

  // Runs one changing command and reloads the list after a success; a refusal comes back with
  // the core's reason.
  async function change(context: string, run: () => Promise<CommandResult<unknown>>): Promise<SaveOutcome> {
    const outcome = await loggedCommand(context, run);
    if (!outcome.ok) return outcome;
    await loadDictionary();
    return saved;
  }

  return {
    state,
    loadDictionary,
    addEntry: (reading: string, display: string) =>
      change("Dictionary entry add failed:", () => commands.addDictionaryEntry(reading, display)),
    deleteEntry: (id: string) => change("Dictionary entry delete failed:", () => commands.deleteDictionaryEntry(id)),
    clearAll: () => change("Dictionary clear failed:", () => commands.clearDictionary()),
    importCsv: (csvContent: string, mode: DictionaryImportMode) =>
      change("Dictionary import failed:", () => commands.importDictionaryCsv(csvContent, mode)),
    // The CSV text of the whole dictionary, or why the core could not make it.
    exportCsv: (): Promise<CommandOutcome<string>> =>
      loggedCommand("Dictionary export failed:", () => commands.exportDictionaryCsv()),
  };
}

export const dictionaryStore = createDictionaryStore();

export function useDictionary(): DictionaryState {
  return useStore(dictionaryStore.state);
}
