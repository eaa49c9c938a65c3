// The fixed tables of the AI model page and the small texts computed from them.
import type { ParseKeys } from "i18next";
import type { GpuInfo } from "../../bindings/types";

export const recognitionLanguages = ["ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"] as const;

export const onlineTranscriptionModels = ["gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"] as const;

export type KeyProvider = "openAi" | "gemini";

// The online language models for formatting and translation, with the service whose key they need.
export const onlineLanguageModels: readonly { id: string; provider: KeyProvider }[] = [
  { id: "gpt-4.1-nano", provider: "openAi" },
  { id: "gpt-4.1-mini", provider: "openAi" },
  { id: "gemini-2.5-flash-lite", provider: "gemini" },
  { id: "gemini-2.5-flash", provider: "gemini" },
];

export const offlineTranslationModels = ["translategemma", "translategemma:12b", "translategemma:27b"] as const;

export const DEFAULT_OFFLINE_FORMATTING_MODEL = "gemma4:e4b";
export const DEFAULT_OFFLINE_TRANSLATION_MODEL = "translategemma";

export const modelSpeedKeys: Readonly<Record<string, ParseKeys>> = {
  "whisper-tiny": "transcription.speedFastest",
  "whisper-base": "transcription.speedFast",
  "whisper-small": "transcription.speedBalanced",
  "whisper-medium": "transcription.speedAccurate",
  "whisper-large-v3-turbo": "transcription.speedFastAccurate",
  "whisper-large-v3": "transcription.speedMostAccurate",
  "kotoba-whisper-v2": "transcription.speedJapaneseOptimized",
  "sensevoice-small": "transcription.speedUltraFast",
};

// The model the page offers first for a recognition language, and the one that takes the place of
// a deleted selection.
export const JAPANESE_MODEL = "kotoba-whisper-v2";
export const GENERAL_MODEL = "whisper-large-v3-turbo";
export const FALLBACK_OFFLINE_MODEL = GENERAL_MODEL;

export function recommendedOfflineModel(language: string): string {
  return language === "ja" ? JAPANESE_MODEL : GENERAL_MODEL;
}

// "~1.5 GB" from 1000 MB up, "~75 MB" below.
export function modelSizeText(sizeMb: number): string {
  return sizeMb >= 1000 ? `~${(sizeMb / 1000).toFixed(1)} GB` : `~${sizeMb} MB`;
}

// The GPU line's own text for an available GPU; null when the line shows one of the table's texts.
export function gpuText(gpu: GpuInfo | null): string | null {
  if (!gpu?.available) return null;
  const memory = gpu.vramMb ? ` (${gpu.vramMb} MB)` : "";
  return `GPU: ${gpu.name ?? "Available"}${memory}`;
}

export function percentText(percentage: number): string {
  return `${Math.round(percentage)}%`;
}
