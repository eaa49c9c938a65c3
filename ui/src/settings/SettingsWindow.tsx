import { useEffect, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useEvent } from "../bindings/useEvent";
import { settingsStore, useSettings } from "../stores/settingsStore";
import { AiEngineTab } from "./aiEngine/AiEngineTab";
import { AppCategoryTab } from "./appCategory/AppCategoryTab";
import { AudioTab } from "./audio/AudioTab";
import { GeneralTab } from "./general/GeneralTab";
import { HistoryTab } from "./history/HistoryTab";
import { DictionaryTab } from "./pages/DictionaryTab";
import { OutputRulesTab } from "./pages/OutputRulesTab";
import { TranslationTab } from "./pages/TranslationTab";
import { SettingsNavigation } from "./navigation";
import { SettingsSidebar } from "./SettingsSidebar";
import { INITIAL_TAB } from "./tabs";
import "./settings-window.css";

// The page component of each built page, by tab id. A tab without one shows the placeholder.
export const settingsPages: Partial<Record<string, ComponentType>> = {
  general: GeneralTab,
  aiEngine: AiEngineTab,
  audio: AudioTab,
  translation: TranslationTab,
  outputRules: OutputRulesTab,
  appCategory: AppCategoryTab,
  dictionary: DictionaryTab,
  history: HistoryTab,
};

export function SettingsWindow() {
  const [activeTab, setActiveTab] = useState(INITIAL_TAB);
  const { settings, isLoading } = useSettings();

  useEffect(() => {
    void settingsStore.loadSettings();
  }, []);
  useEvent("settings-changed", () => void settingsStore.loadSettings());
  useEvent<string>("navigate-tab", (id) => setActiveTab(String(id)));

  // A reload keeps the open page mounted (its half-typed fields survive) once a record is there;
  // only the first load, with nothing to show yet, shows the loading text.
  const showLoading = isLoading && settings === null;
  const Page = settingsPages[activeTab];
  return (
    <div className="settings-window">
      <SettingsSidebar activeTab={activeTab} onTabChange={setActiveTab} />
      <main className="settings-window__page">
        <SettingsNavigation value={setActiveTab}>
          {showLoading ? <LoadingText /> : Page ? <Page key={activeTab} /> : <PlaceholderPage id={activeTab} />}
        </SettingsNavigation>
      </main>
    </div>
  );
}

function LoadingText() {
  const { t } = useTranslation();
  return <div className="settings-window__loading animate-pulse">{t("common.loading")}</div>;
}

function PlaceholderPage({ id }: { id: string }) {
  const { t, i18n } = useTranslation();
  const key = `sidebar.${id}`;
  return (
    <div className="placeholder-page" data-testid="placeholder-page">
      <h1 className="placeholder-page__title">{i18n.exists(key) ? t(key as "sidebar.general") : key}</h1>
      <p className="placeholder-page__text">{t("common.comingSoon")}</p>
    </div>
  );
}
