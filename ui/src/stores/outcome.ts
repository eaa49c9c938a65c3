// How a store tells its caller that the core refused a change: the core's error text, for the page
// to show beside what the user typed.
export type SaveOutcome = { ok: true } | { ok: false; error: string };

export type CommandOutcome<T> = { ok: true; data: T } | { ok: false; error: string };

export const saved: SaveOutcome = { ok: true };
