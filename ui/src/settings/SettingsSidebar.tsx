import { useEffect, useState } from "react";
import { Mic } from "lucide-react";
import { useTranslation } from "react-i18next";
import { commands } from "../bindings/commands";
import { settingsTabs } from "./tabs";

interface Props {
  activeTab: string;
  onTabChange: (id: string) => void;
}

export function SettingsSidebar({ activeTab, onTabChange }: Props) {
  const { t } = useTranslation();
  const [version, setVersion] = useState("");

  useEffect(() => {
    let mounted = true;
    commands
      .getAppVersion()
      .then((result) => {
        if (mounted && result.status === "ok") setVersion(result.data);
      })
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <aside className="sidebar">
      <div className="sidebar__brand">
        <Mic size={22} className="sidebar__brand-icon" aria-hidden="true" />
        <span className="sidebar__brand-name">Tamberly</span>
      </div>
      <nav className="sidebar__nav">
        {settingsTabs.map(({ id, textKey, icon: Icon }) => {
          const active = id === activeTab;
          return (
            <button
              key={id}
              type="button"
              className={`sidebar__tab${active ? " sidebar__tab--active" : ""}`}
              aria-current={active ? "page" : undefined}
              data-tab={id}
              onClick={() => onTabChange(id)}
            >
              <Icon size={18} className="sidebar__tab-icon" aria-hidden="true" />
              <span>{t(textKey)}</span>
            </button>
          );
        })}
      </nav>
      {version !== "" && (
        <p className="sidebar__version" data-testid="app-version">
          v{version}
        </p>
      )}
    </aside>
  );
}
