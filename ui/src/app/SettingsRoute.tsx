import { useTranslation } from "react-i18next";
import { useEvent } from "../bindings/useEvent";
import { ConfirmDialogHost } from "../components/ConfirmDialog";
import { showToast, ToastHost } from "../components/toast";
import { UpdateBanner } from "../components/UpdateBanner";
import { SettingsWindow } from "../settings/SettingsWindow";

// The settings window with its toasts, dialog and update banner. It is a module of its own, loaded
// only by the page that shows it, so the widget's page never parses or runs the settings code.
export default function SettingsRoute() {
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
