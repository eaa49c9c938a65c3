// Pure rules of the widget: display phases and presets, the level maths and the timer text.

export type WidgetDisplayState = "idle" | "recording" | "processing" | "complete" | "error";
export type WidgetPhase = "idle" | "recording" | "processing" | "result";
export type WidgetTheme = "light" | "dark";

const PHASE_RANK: Record<string, number> = { idle: 0, recording: 1, processing: 2, result: 3 };

export function phaseOf(state: WidgetDisplayState): WidgetPhase {
  return state === "complete" || state === "error" ? "result" : state;
}

// Unknown phases are never in range; an unknown `from` counts as the first phase, an unknown `to`
// as the last. A reversed range holds nothing.
export function isPhaseInRange(phase: string, from: string, to: string): boolean {
  const rank = PHASE_RANK[phase] ?? -1;
  if (rank < 0) return false;
  return (PHASE_RANK[from] ?? 0) <= rank && rank <= (PHASE_RANK[to] ?? 3);
}

export interface PhaseRange {
  from: string;
  to: string;
}

// The phases in which a display preset shows the window; null: never shown.
export function presetRange(preset: string, from: string, to: string): PhaseRange | null {
  switch (preset) {
    case "recording_only":
      return { from: "recording", to: "recording" };
    case "hidden":
      return null;
    case "custom":
      return { from, to };
    default:
      return { from: "idle", to: "result" };
  }
}

export function isWidgetTheme(value: unknown): value is WidgetTheme {
  return value === "light" || value === "dark";
}

// "m:ss" for a running recording.
export function formatElapsed(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// One "audio-level" sample folded into the smoothed level (raw input levels are small: x20, then
// a square root, so quiet speech still moves the meter).
export function nextLevel(previous: number, sample: number): number {
  const normalised = Math.sqrt(Math.min(1, 20 * Math.max(0, sample)));
  return 0.2 * previous + 0.8 * normalised;
}

// The meter's fall-off while no samples arrive.
export function decayedLevel(level: number): number {
  if (level > 0.01) return level * 0.7;
  return 0;
}

export const METER_BARS = 7;
export const BAR_MIN_PX = 2;
export const BAR_MAX_PX = 12;

// Height of bar `index` for `level`, with `jitter` in [0.7, 1.3), eased from `previous`.
export function nextBarHeight(index: number, level: number, jitter: number, previous: number): number {
  const weight = 1 - (Math.abs(index - 3) / 3) * 0.4;
  const target = BAR_MIN_PX + level * weight * jitter * (BAR_MAX_PX - BAR_MIN_PX);
  return Math.min(BAR_MAX_PX, Math.max(BAR_MIN_PX, 0.3 * previous + 0.7 * target));
}

export const FULL_SIZE = { width: 200, height: 30 };
export const COMPACT_SIZE = { width: 100, height: 8 };

// How far the outer corner moves, in physical pixels, when the window switches between its full and
// compact size around the same centre (halves round up).
export function compactOffset(scaleFactor: number): { dx: number; dy: number } {
  return {
    dx: Math.floor(((FULL_SIZE.width - COMPACT_SIZE.width) / 2) * scaleFactor + 0.5),
    dy: Math.floor(((FULL_SIZE.height - COMPACT_SIZE.height) / 2) * scaleFactor + 0.5),
  };
}
