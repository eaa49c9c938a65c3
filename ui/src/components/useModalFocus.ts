import { useEffect, useEffectEvent, type RefObject } from "react";

// What Tab may reach: enabled controls, links and anything given a tab stop, unless not drawn
// (a page without layout, as in unit tests, counts everything as drawn).
const TABBABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
].join(",");

export function tabbableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !element.hidden &&
      (typeof element.checkVisibility !== "function" || element.checkVisibility()),
  );
}

// The open modal panels, innermost last: only the innermost one handles the keyboard.
const openPanels: HTMLElement[] = [];

interface ModalFocusOptions {
  // Takes the focus when the panel opens; the panel's first tab stop when absent.
  initialFocus?: RefObject<HTMLElement | null>;
  onEscape: () => void;
}

// Keeps the keyboard inside a modal panel while it is open: the panel takes the focus, Tab and
// Shift+Tab cycle through its controls, focus that lands behind it is brought back, and Escape
// closes it. When it closes, the focus goes back to the control that had it before, if that is
// still on the page.
export function useModalFocus(panel: RefObject<HTMLElement | null>, { initialFocus, onEscape }: ModalFocusOptions) {
  const escape = useEffectEvent(() => onEscape());

  useEffect(() => {
    const element = panel.current;
    if (!element) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const innermost = () => openPanels.at(-1) === element;
    const focusStart = () => (initialFocus?.current ?? tabbableIn(element)[0] ?? element).focus();

    openPanels.push(element);
    focusStart();

    const onKeyDown = (event: KeyboardEvent) => {
      if (!innermost()) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        escape();
        return;
      }
      if (event.key !== "Tab") return;
      const stops = tabbableIn(element);
      const active = document.activeElement;
      const index = stops.findIndex((stop) => stop === active);
      if (stops.length === 0) {
        event.preventDefault();
        element.focus();
      } else if (event.shiftKey && index <= 0) {
        event.preventDefault();
        stops[stops.length - 1].focus();
      } else if (!event.shiftKey && (index < 0 || index === stops.length - 1)) {
        event.preventDefault();
        stops[0].focus();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (innermost() && event.target instanceof Node && !element.contains(event.target)) focusStart();
    };
    window.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      openPanels.splice(openPanels.indexOf(element), 1);
      const focusInside = document.activeElement === document.body || element.contains(document.activeElement);
      if (opener?.isConnected && focusInside) opener.focus();
    };
    // The panel opens once per mount; initialFocus is a ref read when it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
