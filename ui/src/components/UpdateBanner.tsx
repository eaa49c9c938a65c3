import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Download } from "lucide-react";
import { invokeCommand } from "../bindings/host";
import { uiLog } from "../bindings/log";
import { useEvent } from "../bindings/useEvent";
import { showToast } from "./toast";
import "./update-banner.css";

// Offers the release the core has downloaded ("update-ready") and installs it on request; the core
// restarts the program once it is installed. An install that fails is reported and can be retried.
export function UpdateBanner() {
  const { t } = useTranslation();
  const [version, setVersion] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);

  useEvent<string>("update-ready", (payload) => setVersion(String(payload)));

  if (version === null) return null;

  const install = async () => {
    setInstalling(true);
    try {
      // Once installed the core restarts the program; until then the buttons stay disabled.
      await invokeCommand("apply_update");
    } catch (error) {
      uiLog.error("Update install failed:", error);
      showToast(t("common.updateFailed", { error: error instanceof Error ? error.message : String(error) }), "error");
      setInstalling(false);
    }
  };

  return (
    <div className="update-banner" role="status">
      <Download size={18} className="update-banner__icon" aria-hidden="true" />
      <span className="update-banner__text">{t("common.updateAvailable", { version })}</span>
      <button
        type="button"
        className="update-banner__button update-banner__button--now"
        disabled={installing}
        onClick={() => void install()}
      >
        {installing ? "..." : t("common.updateNow")}
      </button>
      <button
        type="button"
        className="update-banner__button update-banner__button--later"
        disabled={installing}
        onClick={() => setVersion(null)}
      >
        {t("common.updateLater")}
      </button>
    </div>
  );
}
