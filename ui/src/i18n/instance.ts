// The page's one internationalisation instance, created when the script is first evaluated, before
// anything mounts, in the web view's language.
import { createUiI18n, pickInitialLanguage } from "./index";

export const uiI18n = createUiI18n(pickInitialLanguage(navigator.language));
