// Every jsdom test gets the page's text instance (the web view's language is en-US in jsdom) and a
// clean page afterwards.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { uiI18n } from "../i18n/instance";

afterEach(async () => {
  cleanup();
  delete window.__host;
  delete window.__fakeCore;
  window.location.hash = "";
  await uiI18n.changeLanguage("en");
});
