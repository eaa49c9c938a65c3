// The app categories as the page and the category editor see them. No operation throws or shows
// anything; failures are logged, and an update reports its outcome so the editor can show it.
import { commands } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import type { FormatCategory } from "../bindings/types";
import { createStore, useStore } from "./store";

export interface FormatCategoryState {
  categories: FormatCategory[];
  isLoading: boolean;
}

export type SaveOutcome = { ok: true } | { ok: false; error: string };

export function createFormatCategoryStore() {
  const state = createStore<FormatCategoryState>({ categories: [], isLoading: false });

  async function loadCategories(): Promise<void> {
    state.set((current) => ({ ...current, isLoading: true }));
    try {
      const result = await commands.listFormatCategories();
      if (result.status === "ok") {
        state.set({ categories: result.data, isLoading: false });
        return;
      }
      uiLog.error("Format categories load failed:", result.error);
    } catch (error) {
      uiLog.error("Format categories load failed:", error);
    }
    state.set((current) => ({ ...current, isLoading: false }));
  }

  async function addCategory(name: string, processPatterns: string[], browserKeywords: string[], formatPrompt: string) {
    try {
      const result = await commands.addFormatCategory(name, processPatterns, browserKeywords, formatPrompt);
      if (result.status === "ok") await loadCategories();
      else uiLog.error("Format category add failed:", result.error);
    } catch (error) {
      uiLog.error("Format category add failed:", error);
    }
  }

  async function updateCategory(category: FormatCategory): Promise<SaveOutcome> {
    try {
      const result = await commands.updateFormatCategory(category);
      if (result.status === "ok") {
        await loadCategories();
        return { ok: true };
      }
      uiLog.error("Format category update failed:", result.error);
      return { ok: false, error: String(result.error) };
    } catch (error) {
      uiLog.error("Format category update failed:", error);
      return { ok: false, error: String(error) };
    }
  }

  async function deleteCategory(id: string): Promise<void> {
    try {
      const result = await commands.deleteFormatCategory(id);
      if (result.status === "ok") await loadCategories();
      else uiLog.error("Format category delete failed:", result.error);
    } catch (error) {
      uiLog.error("Format category delete failed:", error);
    }
  }

  // Shows the new order at once and puts the previous one back when the core refuses it.
  async function reorderCategories(orderedIds: string[]): Promise<void> {
    const previous = state.get().categories;
    const byId = new Map(previous.map((category) => [category.id, category]));
    const reordered = orderedIds.flatMap((id) => byId.get(id) ?? []);
    state.set((current) => ({ ...current, categories: reordered }));
    let failure: unknown = null;
    try {
      const result = await commands.reorderFormatCategories(orderedIds);
      if (result.status === "error") failure = result.error;
    } catch (error) {
      failure = error;
    }
    if (failure !== null) {
      uiLog.error("Format category reorder failed:", failure);
      state.set((current) => ({ ...current, categories: previous }));
    }
  }

  return { state, loadCategories, addCategory, updateCategory, deleteCategory, reorderCategories };
}

export type FormatCategoryStore = ReturnType<typeof createFormatCategoryStore>;

export const formatCategoryStore = createFormatCategoryStore();

export function useFormatCategories(): FormatCategoryState {
  return useStore(formatCategoryStore.state);
}
