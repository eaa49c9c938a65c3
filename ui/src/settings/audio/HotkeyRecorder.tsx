import { useEffect, useEffectEvent, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings/commands";
import { errorText } from "../../bindings/errorText";
import { uiLog } from "../../bindings/log";
import type { HotkeyBinding } from "../../bindings/types";
import {
  MODIFIER_KEY_NAMES,
  formatHotkey,
  heldModifiers,
  hotkeyKeyFromCode,
  hotkeyRefusalText,
  modifierLabel,
  type ModifierName,
} from "./hotkeys";

export type HotkeyBindingId = "toggle" | "ptt";

interface HotkeyRecorderProps {
  id: HotkeyBindingId;
  // The binding's name ("Toggle hotkey"), part of the names of its buttons.
  label: string;
  binding: HotkeyBinding;
  onBindingChange: (binding: HotkeyBinding) => void;
  // The page's hotkey error, shared by both recorders; null clears it.
  onError: (error: string | null) => void;
}

// "idle": showing the binding; "starting": waiting for the core to suspend the live binding;
// "recording": listening to the keyboard with the live binding suspended.
type Phase = "idle" | "starting" | "recording";

interface Pressed {
  modifiers: ModifierName[];
  mainKey: string | null;
}

const nothingPressed: Pressed = { modifiers: [], mainKey: null };

// Records a new key combination for one binding. Both live bindings are suspended while the
// recorder listens, so pressing either combination starts no dictation (and reaches the recorder,
// which shows the core's conflict); whenever recording ends (Escape, a click elsewhere, a refusal,
// a new binding, the page going away) the bindings are resumed, all but one that the core has just
// replaced and so made active again.
export function HotkeyRecorder({ id, label, binding, onBindingChange, onError }: HotkeyRecorderProps) {
  const { t } = useTranslation();
  const row = useRef<HTMLDivElement>(null);
  const phase = useRef<Phase>("idle");
  const mounted = useRef(true);
  const held = useRef(new Set<string>());
  const pressed = useRef<Pressed>(nothingPressed);
  const [recording, setRecording] = useState(false);
  const [shown, setShown] = useState<Pressed>(nothingPressed);

  const otherId: HotkeyBindingId = id === "toggle" ? "ptt" : "toggle";

  const resume = (ids: readonly HotkeyBindingId[] = [id, otherId]) => {
    for (const binding of ids) {
      commands
        .resumeHotkeyBinding(binding)
        .catch((error: unknown) => uiLog.error("Failed to resume hotkey:", error));
    }
  };

  const stopRecording = () => {
    phase.current = "idle";
    held.current = new Set();
    pressed.current = nothingPressed;
    if (mounted.current) {
      setRecording(false);
      setShown(nothingPressed);
    }
  };

  const start = async () => {
    if (phase.current !== "idle") return;
    phase.current = "starting";
    onError(null);
    const suspended = await Promise.allSettled([id, otherId].map((binding) => commands.suspendHotkeyBinding(binding)));
    for (const outcome of suspended) {
      if (outcome.status === "rejected") uiLog.error("Failed to suspend hotkey:", outcome.reason);
    }
    // The page went away while the core was suspending: nobody records, so resume at once.
    if (!mounted.current) {
      resume();
      return;
    }
    phase.current = "recording";
    held.current = new Set();
    pressed.current = nothingPressed;
    setShown(nothingPressed);
    setRecording(true);
  };

  const cancel = () => {
    stopRecording();
    resume();
  };

  const commit = async (key: string, modifiers: ModifierName[]) => {
    stopRecording();
    try {
      const answer = await commands.changeHotkeyBinding(id, key, modifiers);
      if (answer.status === "ok" && answer.data.success && answer.data.binding) {
        onBindingChange(answer.data.binding);
        onError(null);
        resume([otherId]);
        return;
      }
      if (answer.status === "ok" && !answer.data.success) {
        onError(hotkeyRefusalText(answer.data.error ?? null, t));
      } else if (answer.status !== "ok") {
        onError(String(answer.error));
      }
    } catch (error) {
      uiLog.error("Failed to change hotkey:", error);
      onError(errorText(error));
    }
    resume();
  };

  // A reset the core refuses leaves the binding as it is and says why.
  const reset = async () => {
    onError(null);
    try {
      const answer = await commands.resetHotkeyBinding(id);
      if (answer.status === "ok" && answer.data.success && answer.data.binding) onBindingChange(answer.data.binding);
      else if (answer.status === "ok") onError(answer.data.error ?? t("audio.hotkeyError"));
      else onError(String(answer.error));
    } catch (error) {
      uiLog.error("Failed to reset hotkey:", error);
      onError(errorText(error));
    }
  };

  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") {
      cancel();
      return;
    }
    held.current.add(event.code);
    const modifiers = heldModifiers(event);
    let mainKey = pressed.current.mainKey;
    if (!MODIFIER_KEY_NAMES.has(event.key)) mainKey = hotkeyKeyFromCode(event.code) ?? mainKey;
    pressed.current = { modifiers, mainKey };
    setShown(pressed.current);
  });

  const onKeyUp = useEffectEvent((event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    held.current.delete(event.code);
    const { mainKey, modifiers } = pressed.current;
    if (held.current.size > 0 || mainKey === null || modifiers.length === 0) return;
    void commit(mainKey, modifiers);
  });

  const onMouseDown = useEffectEvent((event: MouseEvent) => {
    if (row.current && event.target instanceof Node && row.current.contains(event.target)) return;
    cancel();
  });

  // A page that is reloaded or closed while recording leaves no binding suspended.
  const onPageHide = useEffectEvent(() => {
    if (phase.current === "recording") resume();
  });

  // Attached while the recording state is committed, before the browser takes its next event: a
  // key pressed as soon as the button shows the recording is never lost.
  useLayoutEffect(() => {
    if (!recording) return;
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("mousedown", onMouseDown, true);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("mousedown", onMouseDown, true);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [recording]);

  const onUnmount = useEffectEvent(() => {
    mounted.current = false;
    if (phase.current === "recording") resume();
    phase.current = "idle";
  });
  useEffect(() => {
    mounted.current = true;
    return () => onUnmount();
  }, []);

  let text: string;
  if (!recording) text = formatHotkey(binding);
  else if (shown.mainKey !== null) text = formatHotkey({ key: shown.mainKey, modifiers: shown.modifiers });
  else if (shown.modifiers.length > 0) text = `${shown.modifiers.map((name) => modifierLabel(name)).join(" + ")} + ...`;
  else text = t("audio.pressKey");

  return (
    <div className="hotkey-recorder" ref={row}>
      <button
        type="button"
        className={`hotkey-recorder__binding${recording ? " hotkey-recorder__binding--recording animate-recorder-pulse" : ""}`}
        data-binding-id={id}
        aria-label={t("audio.hotkeyButton", { name: label, keys: text })}
        aria-pressed={recording}
        onClick={() => void start()}
      >
        {recording && <span className="hotkey-recorder__dot" aria-hidden="true" />}
        {text}
      </button>
      <button
        type="button"
        className="hotkey-recorder__reset"
        aria-label={t("audio.resetHotkeyFor", { name: label })}
        onClick={() => void reset()}
      >
        {t("audio.resetHotkey")}
      </button>
    </div>
  );
}
