// The small pieces of the widget bar: status icon, level meter and processing dots.
import { CircleAlert, CircleCheck, LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { BAR_MAX_PX, BAR_MIN_PX, METER_BARS, nextBarHeight, type WidgetDisplayState, type WidgetTheme } from "./widgetModel";

export function WidgetStatusIcon({ state }: { state: WidgetDisplayState }) {
  switch (state) {
    case "recording":
      return <span className="widget-status-dot" data-testid="widget-status-recording" />;
    case "processing":
      return <LoaderCircle size={13} className="widget-status-icon widget-status-processing animate-spin" />;
    case "complete":
      return <CircleCheck size={13} className="widget-status-icon widget-status-success" />;
    case "error":
      return <CircleAlert size={13} className="widget-status-icon widget-status-error" />;
    default:
      return null;
  }
}

const METER_TICK_MS = 30;

export function LevelMeter({ level }: { level: number }) {
  const [heights, setHeights] = useState<number[]>(() => Array<number>(METER_BARS).fill(BAR_MIN_PX));
  useEffect(() => {
    const tick = setInterval(() => {
      setHeights((previous) =>
        previous.map((height, index) => nextBarHeight(index, level, 0.7 + Math.random() * 0.6, height)),
      );
    }, METER_TICK_MS);
    return () => clearInterval(tick);
  }, [level]);
  // Heights are drawn through classes (the page allows no inline styles): whole pixels 2..12.
  return (
    <div className="widget-meter" data-testid="widget-meter">
      {heights.map((height, index) => (
        <span
          key={index}
          className={`widget-meter-bar widget-meter-h${Math.min(BAR_MAX_PX, Math.max(BAR_MIN_PX, Math.round(height)))}`}
        />
      ))}
    </div>
  );
}

export function ProcessingDots({ theme }: { theme: WidgetTheme }) {
  return (
    <div className={`widget-dots widget-dots-${theme}`} data-testid="widget-dots">
      <span className="widget-dot" />
      <span className="widget-dot widget-dot-2" />
      <span className="widget-dot widget-dot-3" />
    </div>
  );
}
