import { useTranslation } from "react-i18next";
import { useEvent } from "../bindings/useEvent";
import { ConfirmDialogHost } from "../components/ConfirmDialog";
import { showToast, ToastHost } from "../components/toast";
import { UpdateBanner } from "../components/UpdateBanner";
import { SettingsWindow } from "../settings/SettingsWindow";
import { WidgetWindow } from "../widget/WidgetWindow";

export type Route = "widget" | "settings";

// The route is the location hash, fixed for the life of the page: exactly "#/widget" is the widget
// window, everything else the settings window.
export function routeOf(hash: string): Route {
  return hash === "#/widget" ? "widget" : "settings";
}

function SettingsRoute() {
  const { t } = useTranslation();
  useEvent<string>("settings-load-error", (error) => {
    showToast(t("common.settingsLoadFailed", { error }), "error");
  });
  return (
    <>
      <SettingsWindow />
      <UpdateBanner />
      <ToastHost />
      <ConfirmDialogHost />
    </>
  );
}

export function AppRoot() {
  return routeOf(window.location.hash) === "widget" ? <WidgetWindow /> : <SettingsRoute />;
}
