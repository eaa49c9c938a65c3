import { useEffect, useEffectEvent, useRef, useState } from "react";
import { commands } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import type { RecordingState } from "../bindings/types";
import { useEvent } from "../bindings/useEvent";

const POLL_MS = 500;

// The core's recording state, from its events and a poll that catches any event the page missed.
// `onChange` hears every change with the state before it.
export function useRecordingState(
  onChange?: (state: RecordingState, previous: RecordingState) => void,
): RecordingState {
  const [state, setState] = useState<RecordingState>("idle");
  const known = useRef<RecordingState>("idle");
  const notify = useEffectEvent((value: RecordingState, previous: RecordingState) => onChange?.(value, previous));
  const adoptValue = useEffectEvent((value: RecordingState) => {
    const previous = known.current;
    known.current = value;
    setState(value);
    if (value !== previous) notify(value, previous);
  });
  useEvent<RecordingState>("recording-state-changed", (value) => {
    const previous = known.current;
    known.current = value;
    setState(value);
    if (value !== previous) onChange?.(value, previous);
  });
  useEffect(() => {
    let active = true;
    const adopt = (value: RecordingState) => {
      if (active) adoptValue(value);
    };
    commands
      .getRecordingState()
      .then((result) => {
        if (result.status === "ok") adopt(result.data);
      })
      .catch((error: unknown) => uiLog.warn("Failed to get initial recording state:", error));
    const poll = setInterval(() => {
      commands
        .getRecordingState()
        .then((result) => {
          if (result.status === "ok" && result.data !== known.current) adopt(result.data);
        })
        .catch((error: unknown) => uiLog.warn("Failed to poll recording state:", error));
    }, POLL_MS);
    return () => {
      active = false;
      clearInterval(poll);
    };
  }, []);
  return state;
}
