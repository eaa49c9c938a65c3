import { describe, expect, it } from "vitest";
import {
  compactOffset,
  decayedLevel,
  formatElapsed,
  isPhaseInRange,
  nextBarHeight,
  nextLevel,
  presetRange,
} from "./widgetModel";

const PHASES = ["idle", "recording", "processing", "result"];

describe("display presets", () => {
  it.each([
    ["always", "processing", "idle", ["idle", "recording", "processing", "result"]],
    ["recording_only", "idle", "result", ["recording"]],
    ["hidden", "idle", "result", []],
    ["custom", "processing", "result", ["processing", "result"]],
    ["custom", "result", "idle", []],
    ["custom", "nonsense", "recording", ["idle", "recording"]],
    ["custom", "recording", "nonsense", ["recording", "processing", "result"]],
    ["something-new", "result", "result", ["idle", "recording", "processing", "result"]],
  ])("%s (%s..%s) shows %j", (preset, from, to, shown) => {
    const range = presetRange(preset, from, to);
    const inRange = PHASES.filter((phase) => range !== null && isPhaseInRange(phase, range.from, range.to));
    expect(inRange).toEqual(shown);
  });

  it("never places an unknown phase in a range", () => {
    expect(isPhaseInRange("complete", "idle", "result")).toBe(false);
  });
});

describe("elapsed time", () => {
  it.each([
    [0, "0:00"],
    [7, "0:07"],
    [59, "0:59"],
    [60, "1:00"],
    [65, "1:05"],
    [600, "10:00"],
  ])("%i s -> %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

describe("level maths", () => {
  it("amplifies quiet input, saturates at 1/20 and smooths against the previous level", () => {
    expect(nextLevel(0, 0.05)).toBeCloseTo(0.8);
    expect(nextLevel(0, 0.5)).toBeCloseTo(0.8);
    expect(nextLevel(0, 0.0125)).toBeCloseTo(0.8 * 0.5);
    expect(nextLevel(1, 0)).toBeCloseTo(0.2);
  });

  it("falls off by 0.7 and snaps to 0 at or below 0.01", () => {
    expect(decayedLevel(0.5)).toBeCloseTo(0.35);
    expect(decayedLevel(0.0101)).toBeCloseTo(0.00707);
    expect(decayedLevel(0.01)).toBe(0);
  });

  it("weights the middle bar fully and the ends at 0.6, within 2..12 px", () => {
    // level 1, no jitter, from 2 px: 0.3*2 + 0.7*(2 + w*10)
    expect(nextBarHeight(3, 1, 1, 2)).toBeCloseTo(0.6 + 0.7 * 12);
    expect(nextBarHeight(0, 1, 1, 2)).toBeCloseTo(0.6 + 0.7 * 8);
    expect(nextBarHeight(6, 1, 1, 2)).toBeCloseTo(nextBarHeight(0, 1, 1, 2));
    expect(nextBarHeight(3, 1, 1.29, 12)).toBe(12);
    expect(nextBarHeight(3, 0, 1, 2)).toBe(2);
  });
});

describe("compact offset", () => {
  it.each([
    [1, 50, 11],
    [1.5, 75, 17],
    [1.25, 63, 14],
    [2, 100, 22],
  ])("scale %f moves the corner by %i, %i physical pixels", (scale, dx, dy) => {
    expect(compactOffset(scale)).toEqual({ dx, dy });
  });
});
