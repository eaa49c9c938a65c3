import { useEffect, useRef, useState } from "react";
import { Check, X } from "lucide-react";
import "./toast.css";

export type ToastType = "success" | "error" | (string & {});

interface ToastItem {
  id: number;
  message: string;
  type: ToastType;
}

type ToastHandler = (message: string, type: ToastType) => void;

export const TOAST_DURATION_MS = 3000;

// The mounted ToastHost's enqueue function; empty in the widget window, where toasts are dropped.
let toastHandler: ToastHandler | null = null;
let toastCounter = 0;

// Shows a short notice in the bottom-right corner. Any type but "success" is drawn as an error.
export function showToast(message: string, type: ToastType = "success"): void {
  toastHandler?.(message, type);
}

export function ToastHost() {
  const [items, setItems] = useState<ToastItem[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    toastHandler = (message, type) => {
      toastCounter += 1;
      const id = toastCounter;
      setItems((current) => [...current, { id, message, type }]);
      const timer = setTimeout(() => {
        pending.delete(timer);
        setItems((current) => current.filter((item) => item.id !== id));
      }, TOAST_DURATION_MS);
      pending.add(timer);
    };
    return () => {
      toastHandler = null;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  if (items.length === 0) return null;
  return (
    <div className="toast-host" aria-live="polite">
      {items.map((item) => {
        const success = item.type === "success";
        const Icon = success ? Check : X;
        return (
          <div
            key={item.id}
            role="status"
            className={`toast animate-slide-in ${success ? "toast--success" : "toast--error"}`}
          >
            <Icon size={14} strokeWidth={2.5} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" />
            <span>{item.message}</span>
          </div>
        );
      })}
    </div>
  );
}
