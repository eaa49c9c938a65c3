// The common formatting rules as the core lists them. One store for the whole interface, so the
// last list outlives the page and an import keeps going when the page closes.
import { commands, type CommandResult } from "../bindings/commands";
import type { PromptRule } from "../bindings/types";
import { loggedCommand } from "./loggedCommand";
import { createStore, useStore } from "./store";

export interface RulesState {
  rules: PromptRule[];
  isLoading: boolean;
}

export function createRulesStore() {
  const state = createStore<RulesState>({ rules: [], isLoading: false });

  async function loadRules(): Promise<void> {
    state.set((current) => ({ ...current, isLoading: true }));
    const loaded = await loggedCommand("Rules load failed:", () => commands.listRules());
    state.set((current) => ({ rules: loaded ? loaded.data : current.rules, isLoading: false }));
  }

  // Runs one rule command and reloads the list after a success; a failure is only logged.
  async function change(context: string, run: () => Promise<CommandResult<unknown>>): Promise<void> {
    if (await loggedCommand(context, run)) await loadRules();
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
