// The global style sheet first, so that component styles come after it in the cascade.
import "./styles/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { AppRoot } from "./app/AppRoot";
import { UiErrorBoundary } from "./app/UiErrorBoundary";
import { uiI18n } from "./i18n/instance";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <I18nextProvider i18n={uiI18n}>
        <UiErrorBoundary>
          <AppRoot />
        </UiErrorBoundary>
      </I18nextProvider>
    </StrictMode>,
  );
}
