import { useEffect, useRef, type CompositionEvent, type KeyboardEvent } from "react";

// Key code that hosts report for a key an input method consumed.
const IME_PROCESS_KEY_CODE = 229;

export function isMacHost(): boolean {
  if (typeof navigator === "undefined") return false;
  return /mac/i.test(navigator.platform ?? "") || /mac/i.test(navigator.userAgent ?? "");
}

export interface ImeSafeEnterHandlers<T extends Element> {
  onCompositionStart: (event: CompositionEvent<T>) => void;
  onCompositionEnd: (event: CompositionEvent<T>) => void;
  onKeyDown: (event: KeyboardEvent<T>) => void;
}

// Enter commits a text field only when it does not confirm an input-method conversion: never
// while a composition is open, never for the input method's own key (229), and on macOS, whose
// input method sends the confirming Enter just after the composition ends, not within the grace
// period after it.
export function useImeSafeEnter<T extends Element = HTMLInputElement>(
  onCommit: (event: KeyboardEvent<T>) => void,
  gracePeriodMs = 100,
): ImeSafeEnterHandlers<T> {
  const composing = useRef(false);
  const justEnded = useRef(false);
  const graceTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (graceTimer.current !== null) clearTimeout(graceTimer.current);
    },
    [],
  );

  return {
    onCompositionStart: () => {
      composing.current = true;
    },
    onCompositionEnd: () => {
      composing.current = false;
      if (!isMacHost()) return;
      justEnded.current = true;
      if (graceTimer.current !== null) clearTimeout(graceTimer.current);
      graceTimer.current = setTimeout(() => {
        justEnded.current = false;
        graceTimer.current = null;
      }, gracePeriodMs);
    },
    onKeyDown: (event) => {
      if (event.key !== "Enter") return;
      if (composing.current || justEnded.current) return;
      if (event.nativeEvent.isComposing || event.keyCode === IME_PROCESS_KEY_CODE) return;
      event.preventDefault();
      onCommit(event);
    },
  };
}
