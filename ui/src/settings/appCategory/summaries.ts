import type { TFunction } from "i18next";
import type { CategoryOverrides } from "../../bindings/types";

export interface OverrideSummary {
  label: string;
  isOverride: boolean;
}

const offline = (t: TFunction, model: string) => `${model} ${t("appCategory.summary.offlineSuffix")}`;

// What a card says about the category's transcription model.
export function summarizeModelOverride(overrides: CategoryOverrides | null, t: TFunction): OverrideSummary {
  const common = { label: t("appCategory.summary.common"), isOverride: false };
  if (!overrides?.transcriptionMode) return common;
  const isOffline = overrides.transcriptionMode === "offline";
  const model = isOffline ? overrides.offlineModel : overrides.onlineModel;
  if (!model) return common;
  return { label: isOffline ? offline(t, model) : model, isOverride: true };
}

// What a card says about the category's translation.
export function summarizeTranslationOverride(overrides: CategoryOverrides | null, t: TFunction): OverrideSummary {
  if (!overrides || overrides.translationEnabled === null) {
    return { label: t("appCategory.summary.common"), isOverride: false };
  }
  if (!overrides.translationEnabled) return { label: t("appCategory.summary.translationOff"), isOverride: true };
  const parts: string[] = [];
  if (overrides.outputLanguage) parts.push(overrides.outputLanguage);
  const isOffline = overrides.translationMode === "offline";
  const model = isOffline ? overrides.offlineTranslationModel : overrides.onlineTranslationModel;
  if (model) parts.push(isOffline ? offline(t, model) : model);
  return { label: parts.length > 0 ? parts.join(" / ") : t("appCategory.summary.translationOn"), isOverride: true };
}

// The number of rules in a format prompt: its non-blank lines.
export function countRules(formatPrompt: string): number {
  return formatPrompt.split("\n").filter((line) => line.trim() !== "").length;
}
