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
  // Where the moved category was last said to be; `undefined` between a pick-up and the first
  // report of where it is. The library reports that place only once it has measured the list, and
  // saying "picked up" then, not at the key press, lets the pick-up be heard rather than replaced.
  const lastOver = useRef<UniqueIdentifier | null | undefined>(undefined);
  return useMemo(() => {
    const total = categories.length;
    const nameOf = (id: UniqueIdentifier) => categories.find((category) => category.id === id)?.name ?? "";
    // Counted from 1, as the user counts.
    const positionOf = (id: UniqueIdentifier) => categories.findIndex((category) => category.id === id) + 1;
    return {
      screenReaderInstructions: { draggable: t("appCategory.dnd.instructions") },
      announcements: {
        onDragStart: () => {
          lastOver.current = undefined;
          return undefined;
        },
        onDragOver: ({ active, over }) => {
          const overId = over?.id ?? null;
          const name = nameOf(active.id);
          const place =
            overId !== null
              ? t("appCategory.dnd.movedOver", { name, current: positionOf(overId), total })
              : t("appCategory.dnd.notOver", { name });
          if (lastOver.current === undefined) {
            lastOver.current = overId;
            const pickedUp = t("appCategory.dnd.pickedUp", { name, current: positionOf(active.id), total });
            return overId === active.id ? pickedUp : `${pickedUp} ${place}`;
          }
          if (overId === lastOver.current) return undefined;
          lastOver.current = overId;
          return place;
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
