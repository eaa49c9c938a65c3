// What a screen reader hears while a category is moved: the category's name and its place in
// the list, in the interface language, never the internal ids the drag-and-drop library would say.
import { useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { Announcements, ScreenReaderInstructions, UniqueIdentifier } from "@dnd-kit/core";
import type { FormatCategory } from "../../bindings/types";

export interface CategoryDragTexts {
  announcements: Announcements;
  screenReaderInstructions: ScreenReaderInstructions;
}

export function useCategoryDragTexts(categories: readonly FormatCategory[]): CategoryDragTexts {
  const { t } = useTranslation();
  // Where the moved category was last said to be: the library reports the place it starts from
  // right after the pick-up, which would cut that announcement short.
  const lastOver = useRef<UniqueIdentifier | null>(null);
  return useMemo(() => {
    const total = categories.length;
    const nameOf = (id: UniqueIdentifier) => categories.find((category) => category.id === id)?.name ?? "";
    // Counted from 1, as the user counts.
    const positionOf = (id: UniqueIdentifier) => categories.findIndex((category) => category.id === id) + 1;
    return {
      screenReaderInstructions: { draggable: t("appCategory.dnd.instructions") },
      announcements: {
        onDragStart: ({ active }) => {
          lastOver.current = active.id;
          return t("appCategory.dnd.pickedUp", { name: nameOf(active.id), current: positionOf(active.id), total });
        },
        onDragOver: ({ active, over }) => {
          const overId = over?.id ?? null;
          if (overId === lastOver.current) return undefined;
          lastOver.current = overId;
          return overId !== null
            ? t("appCategory.dnd.movedOver", { name: nameOf(active.id), current: positionOf(overId), total })
            : t("appCategory.dnd.notOver", { name: nameOf(active.id) });
        },
        onDragEnd: ({ active, over }) =>
          over
            ? t("appCategory.dnd.dropped", { name: nameOf(active.id), current: positionOf(over.id), total })
            : t("appCategory.dnd.droppedOutside", { name: nameOf(active.id) }),
        onDragCancel: ({ active }) => t("appCategory.dnd.cancelled", { name: nameOf(active.id) }),
      },
    };
  }, [categories, t]);
}
