// Every jsdom test gets the page's text instance (the web view's language is en-US in jsdom) and a
// clean page afterwards.
import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { uiI18n } from "../i18n/instance";

// The suite runs beside the C++ tests on a busy machine: waits for the page are generous; no test
// measures time.
configure({ asyncUtilTimeout: 30_000 });

afterEach(async () => {
  cleanup();
  delete window.__host;
  delete window.__fakeCore;
  window.location.hash = "";
  await uiI18n.changeLanguage("en");
});
