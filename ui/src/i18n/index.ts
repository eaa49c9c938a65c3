// The page's texts: one internationalisation instance per page with the Japanese and English
// tables, bound to React so that every text re-renders on a language switch. Inserted values are
// not HTML-escaped here: every text is rendered as plain text through React, which escapes it once.
import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import en from "./en.json";
import ja from "./ja.json";

export type UiLanguage = "ja" | "en";

export const uiLanguages: readonly UiLanguage[] = ["ja", "en"];

export const textTables = { ja, en } as const;

// The first language of a page comes from the web view alone: Japanese for a preferred language
// beginning with "ja" (ja, ja-JP, …), English for everything else.
export function pickInitialLanguage(preferred: string | null | undefined): UiLanguage {
  return preferred?.toLowerCase().startsWith("ja") ? "ja" : "en";
}

export function isUiLanguage(value: string): value is UiLanguage {
  return (uiLanguages as readonly string[]).includes(value);
}

// Creates and initialises the page's instance; the document's language attribute follows it.
export function createUiI18n(language: UiLanguage, root: HTMLElement = document.documentElement): i18n {
  const instance = i18next.createInstance();
  instance.use(initReactI18next);
  instance.on("languageChanged", (current) => {
    root.lang = current;
  });
  void instance.init({
    resources: { ja: { translation: ja }, en: { translation: en } },
    lng: language,
    fallbackLng: "en",
    initAsync: false,
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  root.lang = instance.language;
  return instance;
}
