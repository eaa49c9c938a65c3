// The phases of a dictation in the order the widget passes through them, and the rules of the
// custom display range that the General page applies.
export const widgetPhases = ["idle", "recording", "processing", "result"] as const;
export type WidgetPhaseName = (typeof widgetPhases)[number];

const phaseOrder = (phase: string): number => widgetPhases.indexOf(phase as WidgetPhaseName);

// The Display-to choices: the phases not earlier than Display from.
export function displayToChoices(from: string): WidgetPhaseName[] {
  return widgetPhases.filter((phase) => phaseOrder(phase) >= phaseOrder(from));
}

// The settings a Display-from choice writes, in order: the new start, and the end as well when
// it would otherwise lie before the start.
export function displayFromWrites(from: string, currentTo: string): [string, string][] {
  const writes: [string, string][] = [["widget_display_from", from]];
  if (phaseOrder(from) > phaseOrder(currentTo)) writes.push(["widget_display_to", from]);
  return writes;
}

// The compact bar only matters where the widget can be visible while idle.
export function compactModeAvailable(preset: string, from: string): boolean {
  return preset === "always" || (preset === "custom" && from === "idle");
}
