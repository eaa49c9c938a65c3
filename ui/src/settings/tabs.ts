import { BookOpen, Clock, Cpu, Languages, Layers, ListChecks, Mic, Settings, type LucideIcon } from "lucide-react";
import type { ParseKeys } from "i18next";

export interface SettingsTab {
  id: string;
  textKey: ParseKeys;
  icon: LucideIcon;
}

// The pages of the settings window in sidebar order; a page's id is what "navigate-tab" carries.
export const settingsTabs: readonly SettingsTab[] = [
  { id: "general", textKey: "sidebar.general", icon: Settings },
  { id: "aiEngine", textKey: "sidebar.aiEngine", icon: Cpu },
  { id: "audio", textKey: "sidebar.audioInput", icon: Mic },
  { id: "translation", textKey: "sidebar.translation", icon: Languages },
  { id: "outputRules", textKey: "sidebar.outputRules", icon: ListChecks },
  { id: "appCategory", textKey: "sidebar.appCategory", icon: Layers },
  { id: "dictionary", textKey: "sidebar.dictionary", icon: BookOpen },
  { id: "history", textKey: "sidebar.history", icon: Clock },
];

export const INITIAL_TAB = "general";
