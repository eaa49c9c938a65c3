// The app categories as the page and the category editor see them. No operation throws or shows
// anything; failures are logged, and every operation reports its outcome so the page can show it.
import { commands, type CommandResult } from "../bindings/commands";
import type { FormatCategory } from "../bindings/types";
import { loggedCommand } from "./loggedCommand";
import { saved, type SaveOutcome } from "./outcome";
import { createStore, useStore } from "./store";

export type { SaveOutcome } from "./outcome";

export interface FormatCategoryState {
  categories: FormatCategory[];
  isLoading: boolean;
}

export function createFormatCategoryStore() {
  const state = createStore<FormatCategoryState>({ categories: [], isLoading: false });

  // A failed load keeps the last list and tells why.
  async function loadCategories(): Promise<SaveOutcome> {
    state.set((current) => ({ ...current, isLoading: true }));
    const loaded = await loggedCommand("Format categories load failed:", () => commands.listFormatCategories());
    state.set((current) => ({ categories: loaded.ok ? loaded.data : current.categories, isLoading: false }));
    return loaded.ok ? saved : loaded;
  }

  // Runs one changing command and reloads the list after a success.
  async function change(context: string, run: () => Promise<CommandResult<unknown>>): Promise<SaveOutcome> {
    const outcome = await loggedCommand(context, run);
    if (!outcome.ok) return outcome;
    await loadCategories();
    return saved;
  }

  const addCategory = (name: string, processPatterns: string[], browserKeywords: string[], formatPrompt: string) =>
    change("Format category add failed:", () =>
      commands.addFormatCategory(name, processPatterns, browserKeywords, formatPrompt),
    );
  const updateCategory = (category: FormatCategory) =>
    change("Format category update failed:", () => commands.updateFormatCategory(category));
  const deleteCategory = (id: string) =>
    change("Format category delete failed:", () => commands.deleteFormatCategory(id));

  // Shows the new order at once and puts the previous one back when the core refuses it.
  async function reorderCategories(orderedIds: string[]): Promise<SaveOutcome> {
    const previous = state.get().categories;
    const byId = new Map(previous.map((category) => [category.id, category]));
    const reordered = orderedIds.flatMap((id) => byId.get(id) ?? []);
    state.set((current) => ({ ...current, categories: reordered }));
    const outcome = await loggedCommand("Format category reorder failed:", () =>
      commands.reorderFormatCategories(orderedIds),
    );
    if (!outcome.ok) {
      state.set((current) => ({ ...current, categories: previous }));
      return outcome;
    }
    return saved;
  }

  return { state, loadCategories, addCategory, updateCategory, deleteCategory, reorderCategories };
}

export type FormatCategoryStore = ReturnType<typeof createFormatCategoryStore>;

export const formatCategoryStore = createFormatCategoryStore();

export function useFormatCategories(): FormatCategoryState {
  return useStore(formatCategoryStore.state);
}
