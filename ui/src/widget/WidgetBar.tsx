// The widget's pill: mirrors the dictation in progress, starts and stops recording on a click,
// moves the window on a drag and opens the widget menu on a right click. Every change of what it
// shows is reported to the window through `onStateChange`.
import { Copy } from "lucide-react";
import { useEffect, useEffectEvent, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import { useEvent } from "../bindings/useEvent";
import { currentWindow } from "../bindings/window";
import { useAudioLevel } from "./useAudioLevel";
import { useRecordingState } from "./useRecordingState";
import { LevelMeter, ProcessingDots, WidgetStatusIcon } from "./WidgetParts";
import { formatElapsed, type WidgetDisplayState, type WidgetTheme } from "./widgetModel";

export const RESULT_SHOWN_MS = 10_000;
export const DRAG_THRESHOLD_PX = 5;
export const STALE_PROCESSING_MS = 3000;
const ELAPSED_TICK_MS = 1000;
const SAVE_AFTER_MOVE_MS = 500;
const DRAG_END_AFTER_MOVE_MS = 200;
const EXPAND_MS = 350;
export const COLLAPSE_MS = 220;

export interface WidgetBarProps {
  compactMode?: boolean;
  theme?: WidgetTheme;
  onStateChange?: (state: WidgetDisplayState) => void;
}

interface Press {
  x: number;
  y: number;
}

export function WidgetBar({ compactMode = false, theme = "light", onStateChange }: WidgetBarProps) {
  const { t, i18n } = useTranslation();
  const level = useAudioLevel();
  const [display, setDisplay] = useState<WidgetDisplayState>("idle");
  const [elapsedSeconds, setElapsedSeconds] = useState(0);
  const [resultText, setResultText] = useState("");
  // The code of the last "transcription-error"; its text follows the interface language.
  const [errorCode, setErrorCode] = useState("");
  // Bumped by every result or error so that each restarts its display time.
  const [resultSerial, setResultSerial] = useState(0);
  const [dragShown, setDragShown] = useState(false);
  const [expanding, setExpanding] = useState(false);
  const [collapsing, setCollapsing] = useState(false);
  const [compactShown, setCompactShown] = useState(compactMode);
  const [previousCompact, setPreviousCompact] = useState(compactMode);
  const press = useRef<Press | null>(null);
  const dragging = useRef(false);

  const showRecording = () => {
    setDisplay((current) => {
      if (current !== "recording") setElapsedSeconds(0);
      return "recording";
    });
  };

  // Display follows the core's recording state.
  const recordingState = useRecordingState((state, previous) => {
    if (state === "recording") showRecording();
    else if (state === "processing") setDisplay("processing");
    else if (previous === "recording") {
      // A recording too short to process ends without a result: nothing more will come.
      setDisplay((current) => (current === "recording" ? "idle" : current));
    }
  });

  // The core went back to idle without a result while processing is shown.
  useEffect(() => {
    if (recordingState !== "idle" || display !== "processing") return;
    const guard = setTimeout(
      () => setDisplay((current) => (current === "processing" ? "idle" : current)),
      STALE_PROCESSING_MS,
    );
    return () => clearTimeout(guard);
  }, [recordingState, display]);

  useEvent<string>("transcription-complete", (text) => {
    setResultText(String(text ?? ""));
    setDisplay("complete");
    setResultSerial((serial) => serial + 1);
  });
  useEvent<string>("transcription-error", (code) => {
    setErrorCode(String(code));
    setDisplay("error");
    setResultSerial((serial) => serial + 1);
  });

  // A result or error shows for a while; leaving it earlier (a new recording) cancels the return.
  const showsResult = display === "complete" || display === "error";
  useEffect(() => {
    if (!showsResult) return;
    const done = setTimeout(() => {
      setDisplay("idle");
      setResultText("");
      setErrorCode("");
    }, RESULT_SHOWN_MS);
    return () => clearTimeout(done);
  }, [showsResult, resultSerial]);

  const reportState = useEffectEvent((state: WidgetDisplayState) => onStateChange?.(state));
  useEffect(() => reportState(display), [display]);

  // Elapsed seconds of the running recording; kept (and shown) while processing.
  useEffect(() => {
    if (display !== "recording") return;
    const tick = setInterval(() => setElapsedSeconds((seconds) => seconds + 1), ELAPSED_TICK_MS);
    return () => clearInterval(tick);
  }, [display]);

  // Compact transitions: the pill collapses before the strip replaces it; it expands at once.
  if (compactMode !== previousCompact) {
    setPreviousCompact(compactMode);
    if (compactMode) {
      setDisplay("idle");
      setResultText("");
      setErrorCode("");
      setExpanding(false);
      setCollapsing(true);
    } else {
      setCollapsing(false);
      setCompactShown(false);
      setExpanding(true);
    }
  }
  useEffect(() => {
    if (!collapsing) return;
    const done = setTimeout(() => {
      setCollapsing(false);
      setCompactShown(true);
    }, COLLAPSE_MS);
    return () => clearTimeout(done);
  }, [collapsing]);
  useEffect(() => {
    if (!expanding) return;
    const done = setTimeout(() => setExpanding(false), EXPAND_MS);
    return () => clearTimeout(done);
  }, [expanding]);

  // Saves the window's position shortly after it stops moving, and ends a drag.
  useEffect(() => {
    let released = false;
    let saveTimer: ReturnType<typeof setTimeout> | undefined;
    let dragEndTimer: ReturnType<typeof setTimeout> | undefined;
    const pending = currentWindow.onMoved(() => {
      if (released) return;
      clearTimeout(saveTimer);
      saveTimer = setTimeout(() => {
        currentWindow
          .outerPosition()
          .then((position) => commands.saveWidgetPosition(position.x, position.y))
          .catch((error: unknown) => uiLog.warn("Failed to save widget position:", error));
      }, SAVE_AFTER_MOVE_MS);
      if (dragging.current) {
        clearTimeout(dragEndTimer);
        dragEndTimer = setTimeout(() => {
          press.current = null;
          dragging.current = false;
          setDragShown(false);
        }, DRAG_END_AFTER_MOVE_MS);
      }
    });
    pending.catch(() => {});
    return () => {
      released = true;
      clearTimeout(saveTimer);
      clearTimeout(dragEndTimer);
      void pending.then((unsubscribe) => unsubscribe()).catch(() => {});
    };
  }, []);

  const clickable = display === "idle" || display === "recording";

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    press.current = { x: event.clientX, y: event.clientY };
    dragging.current = false;
  };
  const onPointerMove = (event: PointerEvent) => {
    const start = press.current;
    if (!start || dragging.current) return;
    if (Math.hypot(event.clientX - start.x, event.clientY - start.y) <= DRAG_THRESHOLD_PX) return;
    dragging.current = true;
    setDragShown(true);
    currentWindow.startDragging().catch((error: unknown) => uiLog.warn("Failed to start dragging:", error));
  };
  const onPointerUp = () => {
    if (!press.current) return;
    if (!dragging.current && clickable) void commands.toggleRecording().catch(() => {});
    press.current = null;
    dragging.current = false;
    setDragShown(false);
  };
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    void commands.showWidgetContextMenu().catch(() => {});
  };
  const pointer = { onPointerDown, onPointerMove, onPointerUp, onContextMenu };
  const cursor = dragShown ? "widget-cursor-grabbing" : clickable ? "widget-cursor-pointer" : "widget-cursor-grab";

  if (compactShown) {
    return (
      <div
        className={`widget-strip widget-theme-${theme} ${cursor}`}
        data-testid="widget-bar"
        data-state={display}
        {...pointer}
      />
    );
  }

  const errorKey = `widget.error.${errorCode}`;
  const errorText = i18n.exists(errorKey) ? t(errorKey as never) : t("widget.error.unknown");
  const animation = expanding ? " widget-expand" : collapsing ? " widget-collapse" : "";
  return (
    <div
      className={`widget-pill widget-theme-${theme} widget-text-${theme} ${cursor}${animation}`}
      data-testid="widget-bar"
      data-state={display}
      // The whole error text as a tooltip, should a long one not fit the bar's two lines.
      title={display === "error" ? errorText : undefined}
      {...pointer}
    >
      {display === "idle" && <span className="widget-name">{t("widget.appName")}</span>}
      {(display === "recording" || display === "processing") && (
        <div className={`widget-row${display === "processing" ? " widget-row-passive" : ""}`}>
          <WidgetStatusIcon state={display} />
          <div className="widget-row-middle">
            {display === "recording" ? <LevelMeter level={level} /> : <ProcessingDots theme={theme} />}
          </div>
          <span className="widget-timer" data-testid="widget-timer">
            {formatElapsed(elapsedSeconds)}
          </span>
        </div>
      )}
      {display === "complete" && (
        <div className="widget-row">
          <WidgetStatusIcon state={display} />
          <span className="widget-result" data-testid="widget-result">
            {resultText}
          </span>
          <button
            type="button"
            className="widget-copy"
            aria-label={t("widget.copyResult")}
            title={t("widget.copyResult")}
            onPointerDown={(event) => event.stopPropagation()}
            onPointerUp={(event) => event.stopPropagation()}
            onClick={() => {
              navigator.clipboard
                .writeText(resultText)
                .catch((error: unknown) => uiLog.warn("Failed to copy to clipboard:", error));
            }}
          >
            <Copy size={12} aria-hidden="true" />
          </button>
        </div>
      )}
      {display === "error" && (
        <div className="widget-row widget-row-passive">
          <WidgetStatusIcon state={display} />
          <span className="widget-error" data-testid="widget-error">
            {errorText}
          </span>
        </div>
      )}
    </div>
  );
}
