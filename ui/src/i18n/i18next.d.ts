// Text keys are checked at compile time against the English table (both tables hold the same keys,
// which a test keeps true).
import "i18next";
import type en from "./en.json";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    resources: { translation: typeof en };
    returnNull: false;
  }
}
