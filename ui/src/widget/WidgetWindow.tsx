// The widget window's page: decides from the display preset whether the window is shown at the
// current phase of a dictation, animates showing and hiding, shrinks the window to a thin strip
// while nothing is recorded, and lets clicks pass around the strip meanwhile.
import { useEffect, useRef, useState } from "react";
import { commands } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import { useEvent } from "../bindings/useEvent";
import { currentWindow } from "../bindings/window";
import { isUiLanguage } from "../i18n";
import { uiI18n } from "../i18n/instance";
import { COLLAPSE_MS, WidgetBar } from "./WidgetBar";
import {
  COMPACT_SIZE,
  compactOffset,
  FULL_SIZE,
  isPhaseInRange,
  isWidgetTheme,
  phaseOf,
  presetRange,
  type WidgetDisplayState,
  type WidgetTheme,
} from "./widgetModel";

const ENTER_MS = 250;
const EXIT_MS = 200;
const CURSOR_POLL_MS = 50;

interface DisplaySettings {
  preset: string;
  from: string;
  to: string;
}

// Switches the window between its full and its compact size around the same centre.
export async function resizeForCompactMode(compact: boolean): Promise<void> {
  try {
    const position = await currentWindow.outerPosition();
    const { dx, dy } = compactOffset(await currentWindow.scaleFactor());
    if (compact) {
      await currentWindow.setSize(COMPACT_SIZE.width, COMPACT_SIZE.height);
      await currentWindow.setPosition(position.x + dx, position.y + dy);
    } else {
      await currentWindow.setPosition(position.x - dx, position.y - dy);
      await currentWindow.setSize(FULL_SIZE.width, FULL_SIZE.height);
    }
  } catch (error) {
    uiLog.warn("Failed to toggle compact mode:", error);
  }
}

export function WidgetWindow() {
  const [compactSetting, setCompactSetting] = useState(false);
  const [theme, setTheme] = useState<WidgetTheme>("light");
  const [display, setDisplay] = useState<DisplaySettings>({ preset: "always", from: "idle", to: "result" });
  const [busy, setBusy] = useState(false);
  const [entering, setEntering] = useState(false);
  const [exiting, setExiting] = useState(false);
  const currentState = useRef<WidgetDisplayState>("idle");
  const shown = useRef<"undecided" | "shown" | "hidden">("undecided");

  // Takes over the widget's settings and the interface language as stored.
  const readSettings = () => {
    commands
      .getSettings()
      .then((result) => {
        if (result.status !== "ok") return;
        const settings = result.data;
        if (isUiLanguage(settings.language) && settings.language !== uiI18n.language) {
          void uiI18n.changeLanguage(settings.language);
        }
        setCompactSetting(Boolean(settings.widgetCompactMode));
        if (isWidgetTheme(settings.widgetTheme)) setTheme(settings.widgetTheme);
        setDisplay({
          preset: settings.widgetDisplayPreset,
          from: settings.widgetDisplayFrom,
          to: settings.widgetDisplayTo,
        });
      })
      .catch(() => {});
  };

  useEffect(() => {
    document.documentElement.classList.add("widget-window");
    readSettings();
  }, []);

  // The core changes settings by itself too (the tray's and the widget menu's widget items hide or
  // show the window and store the preset) and then announces only "settings-changed", as the
  // settings window does for the language: read them again, so that the preset held here matches
  // the stored one and the next change of it acts.
  useEvent<string>("settings-changed", () => readSettings());
  useEvent<boolean>("widget-compact-mode-changed", (value) => setCompactSetting(Boolean(value)));
  useEvent<string>("widget-theme-changed", (value) => {
    if (isWidgetTheme(value)) setTheme(value);
  });
  useEvent<unknown>("widget-display-preset-changed", () => {
    commands
      .getSettings()
      .then((result) => {
        if (result.status !== "ok") return;
        const settings = result.data;
        setDisplay({
          preset: settings.widgetDisplayPreset,
          from: settings.widgetDisplayFrom,
          to: settings.widgetDisplayTo,
        });
      })
      .catch(() => {});
  });

  // Showing and hiding: the window appears at once and plays its enter animation; it plays the exit
  // animation before it disappears, and a show meanwhile keeps it.
  const show = () => {
    if (shown.current === "shown") return;
    shown.current = "shown";
    setExiting(false);
    void commands.setWidgetVisible(true).catch(() => {});
    setEntering(true);
  };
  const hide = () => {
    if (shown.current === "hidden") return;
    shown.current = "hidden";
    setEntering(false);
    setExiting(true);
  };
  useEffect(() => {
    if (!entering) return;
    const done = setTimeout(() => setEntering(false), ENTER_MS);
    return () => clearTimeout(done);
  }, [entering]);
  useEffect(() => {
    if (!exiting) return;
    const done = setTimeout(() => {
      setExiting(false);
      void commands.setWidgetVisible(false).catch(() => {});
    }, EXIT_MS);
    return () => clearTimeout(done);
  }, [exiting]);

  const range = presetRange(display.preset, display.from, display.to);
  useEffect(() => {
    if (range && isPhaseInRange(phaseOf(currentState.current), range.from, range.to)) show();
    else hide();
    // Decided anew only when the preset or its range changes; the bar's reports decide otherwise.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [display.preset, display.from, display.to]);

  const onStateChange = (state: WidgetDisplayState) => {
    currentState.current = state;
    setBusy(state === "recording" || state === "processing");
    if (!range) return;
    if (isPhaseInRange(phaseOf(state), range.from, range.to)) show();
    else hide();
  };

  const idleVisible = range !== null && isPhaseInRange("idle", range.from, range.to);
  const effectiveCompact = compactSetting && !busy && idleVisible;
  useCompactWindow(effectiveCompact);

  const animation = entering ? "widget-enter" : exiting ? "widget-exit" : "";
  return (
    <div className={`widget-root ${animation}`.trim()} data-testid="widget-root">
      <WidgetBar compactMode={effectiveCompact} theme={theme} onStateChange={onStateChange} />
    </div>
  );
}

// Resizes the window when the compact form comes and goes, and keeps it click-through around the
// strip while compact.
function useCompactWindow(compact: boolean): void {
  const previous = useRef<boolean | undefined>(undefined);
  useEffect(() => {
    const first = previous.current === undefined;
    if (previous.current === compact) return;
    previous.current = compact;
    if (first) {
      if (compact) void resizeForCompactMode(true);
      return;
    }
    if (!compact) {
      void resizeForCompactMode(false);
      return;
    }
    const step = setTimeout(() => void resizeForCompactMode(true), COLLAPSE_MS);
    return () => clearTimeout(step);
  }, [compact]);

  useEffect(() => {
    if (!compact) return;
    let ignoring = true;
    currentWindow
      .setIgnoreCursorEvents(true)
      .catch((error: unknown) => uiLog.warn("Failed to set cursor events:", error));
    const poll = setInterval(() => {
      commands
          .isCursorOverWidgetBar()
          .then((over) => {
            if (over && ignoring) {
              ignoring = false;
              return currentWindow.setIgnoreCursorEvents(false);
            }
            if (!over && !ignoring) {
              ignoring = true;
              return currentWindow.setIgnoreCursorEvents(true);
            }
            return null;
          })
          .catch((error: unknown) => uiLog.warn("Failed to poll cursor position:", error));
    }, CURSOR_POLL_MS);
    return () => {
      clearInterval(poll);
      currentWindow
        .setIgnoreCursorEvents(false)
        .catch((error: unknown) => uiLog.warn("Failed to reset cursor events on cleanup:", error));
    };
  }, [compact]);
}
