// What a screen reader hears while a category is moved by keyboard or pointer.
import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Active, Over } from "@dnd-kit/core";
import type { FormatCategory } from "../../bindings/types";
import { uiI18n } from "../../i18n/instance";
import { useCategoryDragTexts } from "./categoryDragTexts";

const category = (id: string, name: string, sortOrder: number): FormatCategory => ({
  id,
  name,
  enabled: true,
  processPatterns: [],
  browserKeywords: [],
  formatPrompt: "",
  overrides: null,
  sortOrder,
  createdAt: "2026-01-01T00:00:00Z",
});
const categories = [category("category-7", "Mail", 0), category("category-8", "Chat", 1), category("category-9", "Notes", 2)];

describe("category drag texts", () => {
  it.each([
    [
      "en",
      [
        undefined,
        "Picked up Chat, position 2 of 3.",
        undefined,
        "Chat is at position 3 of 3.",
        "Chat is outside the list.",
        "Dropped Chat at position 1 of 3.",
        "Dropped Chat outside the list; its place did not change.",
        "Moving Chat was cancelled.",
      ],
      "Picked up Chat, position 2 of 3. Chat is at position 1 of 3.",
    ],
    [
      "ja",
      [
        undefined,
        "Chatを持ち上げました。3件中2番目です。",
        undefined,
        "Chatは3件中3番目です。",
        "Chatはリストの外にあります。",
        "Chatを3件中1番目に置きました。",
        "Chatをリストの外に置きました。位置は変わりません。",
        "Chatの移動を取り消しました。",
      ],
      "Chatを持ち上げました。3件中2番目です。 Chatは3件中1番目です。",
    ],
  ])("name the category and its place in %s, never its id, and say the pick-up once the place is known", async (language, expected, pickedUpElsewhere) => {
    await uiI18n.changeLanguage(language);
    const { result } = renderHook(() => useCategoryDragTexts(categories));
    const { announcements, screenReaderInstructions } = result.current;
    const active = { id: "category-8" } as Active;
    const over = (id: string) => ({ id }) as Over;
    const said = [
      announcements.onDragStart({ active }),
      // The pick-up is said once the library reports the starting place, and only then.
      announcements.onDragOver({ active, over: over("category-8") }),
      announcements.onDragOver({ active, over: over("category-8") }),
      announcements.onDragOver({ active, over: over("category-9") }),
      announcements.onDragOver({ active, over: null }),
      announcements.onDragEnd({ active, over: over("category-7") }),
      announcements.onDragEnd({ active, over: null }),
      announcements.onDragCancel({ active, over: null }),
    ];
    expect(said).toEqual(expected);

    // A pointer that is already over another place when the list is measured: both are said.
    announcements.onDragStart({ active });
    expect(announcements.onDragOver({ active, over: over("category-7") })).toBe(pickedUpElsewhere);
    expect([...said, screenReaderInstructions.draggable].join(" ")).not.toMatch(/category-\d|draggable/i);
  });
});
