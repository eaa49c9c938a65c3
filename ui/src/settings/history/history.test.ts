import { describe, expect, it } from "vitest";
import { highlightPieces } from "./HighlightedText";
import { durationSeconds, localMonthDayTime } from "./HistoryRow";

const marked = (text: string, query: string) =>
  highlightPieces(text, query)
    .filter((piece) => piece.marked)
    .map((piece) => piece.text);

describe("history texts", () => {
  it.each([
    ["a dot is no pattern", "a.b and axb", "a.b", ["a.b"]],
    ["no match", "axb", "a.b", []],
    ["capitals mark every case", "Tam tam TAM", "TAM", ["Tam", "tam", "TAM"]],
    ["pattern characters count literally", "50% (of) [x]\\y", "(of) [x]\\", ["(of) [x]\\"]],
    ["spaces around the query are part of it", "a b ab", " b", [" b"]],
    ["a query of spaces marks nothing", "a b", "  ", []],
    ["an empty query marks nothing", "a b", "", []],
  ])("%s", (_name, text, query, expected) => {
    expect(marked(text, query)).toEqual(expected);
    expect(
      highlightPieces(text, query)
        .map((piece) => piece.text)
        .join(""),
    ).toBe(text);
  });

  it.each([
    [1499, 1],
    [1500, 2],
    [0, 0],
  ])("%i ms show as %i s", (ms, seconds) => {
    expect(durationSeconds(ms)).toBe(seconds);
  });

  // The tests run in Tokyo time (vite.config.ts).
  it("shows a stored time as local MM/DD HH:mm and a text that is no time unchanged", () => {
    expect(localMonthDayTime("2026-03-08T00:05:00Z")).toBe("03/08 09:05");
    expect(localMonthDayTime("2026-12-31T15:00:00Z")).toBe("01/01 00:00");
    expect(localMonthDayTime("yesterday")).toBe("yesterday");
  });
});
