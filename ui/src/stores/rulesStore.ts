// The common formatting rules as the core lists them. One store for the whole interface, so the
// last list outlives the page and an import keeps going when the page closes.
import { commands, type CommandResult } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import type { PromptRule } from "../bindings/types";
import { createStore, useStore } from "./store";

export interface RulesState {
  rules: PromptRule[];
  isLoading: boolean;
}

export function createRulesStore() {
  const state = createStore<RulesState>({ rules: [], isLoading: false });

  async function loadRules(): Promise<void> {
    state.set((current) => ({ ...current, isLoading: true }));
    try {
      const result = await commands.listRules();
      if (result.status === "ok") {
        state.set({ rules: result.data, isLoading: false });
        return;
      }
      uiLog.error("Rules load failed:", result.error);
    } catch (error) {
      uiLog.error("Rules load failed:", error);
    }
    state.set((current) => ({ ...current, isLoading: false }));
  }

  // Runs one rule command and reloads the list after a success; a failure is only logged.
  async function change(context: string, run: () => Promise<CommandResult<unknown>>): Promise<void> {
    try {
      const result = await run();
      if (result.status === "error") {
        uiLog.error(context, result.error);
        return;
      }
    } catch (error) {
      uiLog.error(context, error);
      return;
    }
    await loadRules();
  }

  return {
    state,
    loadRules,
    addRule: (content: string) => change("Rule add failed:", () => commands.addRule(content)),
    deleteRule: (id: string) => change("Rule delete failed:", () => commands.deleteRule(id)),
    clearAll: () => change("Rules clear failed:", () => commands.clearRules()),
  };
}

export type RulesStore = ReturnType<typeof createRulesStore>;

export const rulesStore = createRulesStore();

export function useRules(): RulesState {
  return useStore(rulesStore.state);
}
