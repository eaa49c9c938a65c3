// The common formatting rules as the core lists them. One store for the whole interface, so the
// last list outlives the page and an import keeps going when the page closes.
import { commands, type CommandResult } from "../bindings/commands";
import type { PromptRule } from "../bindings/types";
import { loggedCommand } from "./loggedCommand";
import { saved, type SaveOutcome } from "./outcome";
import { createStore, useStore } from "./store";

export interface RulesState {
  rules: PromptRule[];
  isLoading: boolean;
}

export function createRulesStore() {
  const state = createStore<RulesState>({ rules: [], isLoading: false });

  // A failed load keeps the last list and tells why.
  async function loadRules(): Promise<SaveOutcome> {
    state.set((current) => ({ ...current, isLoading: true }));
    const loaded = await loggedCommand("Rules load failed:", () => commands.listRules());
    state.set((current) => ({ rules: loaded.ok ? loaded.data : current.rules, isLoading: false }));
    return loaded.ok ? saved : loaded;
  }

  // Runs one rule command and reloads the list after a success; a refusal comes back with the
  // core's reason.
  async function change(context: string, run: () => Promise<CommandResult<unknown>>): Promise<SaveOutcome> {
    const outcome = await loggedCommand(context, run);
    if (!outcome.ok) return outcome;
    await loadRules();
    return saved;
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
