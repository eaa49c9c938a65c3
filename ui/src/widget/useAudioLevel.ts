import { useEffect, useRef, useState } from "react";
import { useEvent } from "../bindings/useEvent";
import { decayedLevel, nextLevel } from "./widgetModel";

const DECAY_TICK_MS = 40;
const SILENT_AFTER_MS = 150;

// The smoothed microphone level, 0..1, falling off when the core stops sending samples.
export function useAudioLevel(): number {
  const [level, setLevel] = useState(0);
  const lastSampleAt = useRef(0);
  useEvent<number>("audio-level", (sample) => {
    lastSampleAt.current = Date.now();
    setLevel((previous) => nextLevel(previous, Number(sample) || 0));
  });
  useEffect(() => {
    const decay = setInterval(() => {
      if (Date.now() - lastSampleAt.current <= SILENT_AFTER_MS) return;
      setLevel((previous) => (previous > 0 ? decayedLevel(previous) : previous));
    }, DECAY_TICK_MS);
    return () => clearInterval(decay);
  }, []);
  return level;
}
