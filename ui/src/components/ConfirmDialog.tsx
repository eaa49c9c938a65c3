import { useEffect, useEffectEvent, useRef, useState } from "react";
import { AlertTriangle } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useModalFocus } from "./useModalFocus";
import "./confirm-dialog.css";

export interface ConfirmOptions {
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: "destructive" | (string & {});
}

// How a question was answered: the confirm button (or Enter), the cancel button, or closed
// without choosing either (Escape or a click beside the dialog).
export type DialogAnswer = "confirmed" | "cancelled" | "dismissed";

interface DialogRequest extends ConfirmOptions {
  id: number;
  message: string;
  resolve: (answer: DialogAnswer) => void;
}

type DialogHandler = (request: DialogRequest) => void;

// The mounted ConfirmDialogHost's enqueue function; without a host every question is dismissed.
let dialogHandler: DialogHandler | null = null;
let dialogCounter = 0;

// Asks a question in a modal dialog and tells how it was answered, for a question whose cancel
// button is a choice of its own rather than "never mind". Questions asked while another is open
// wait their turn.
export function askDialog(message: string, options: ConfirmOptions = {}): Promise<DialogAnswer> {
  const handler = dialogHandler;
  if (!handler) return Promise.resolve("dismissed");
  return new Promise<DialogAnswer>((resolve) => {
    dialogCounter += 1;
    handler({ id: dialogCounter, message, ...options, resolve });
  });
}

// Asks a yes/no question in a modal dialog; resolves true only when the user confirms.
export async function confirmDialog(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return (await askDialog(message, options)) === "confirmed";
}

export function ConfirmDialogHost() {
  const [queue, setQueue] = useState<DialogRequest[]>([]);
  const head = queue[0];

  useEffect(() => {
    dialogHandler = (request) => setQueue((current) => [...current, request]);
    return () => {
      dialogHandler = null;
    };
  }, []);

  if (!head) return null;
  const answer = (value: DialogAnswer) => {
    head.resolve(value);
    setQueue((current) => current.filter((request) => request.id !== head.id));
  };
  return <DialogPanel key={head.id} request={head} onAnswer={answer} />;
}

function DialogPanel({ request, onAnswer }: { request: DialogRequest; onAnswer: (value: DialogAnswer) => void }) {
  const { t } = useTranslation();
  const panel = useRef<HTMLDivElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const answered = useRef(false);
  const destructive = request.variant === "destructive";

  const answer = (value: DialogAnswer) => {
    if (answered.current) return;
    answered.current = true;
    onAnswer(value);
  };
  // Escape closes the question. The keyboard stays in the dialog, the confirm button has the focus
  // first, and the opener gets it back when the question closes.
  useModalFocus(panel, { initialFocus: confirmButton, onEscape: () => answer("dismissed") });
  // Enter confirms only while the confirm button has the focus, so an Enter meant for the cancel
  // button never says "yes".
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (document.activeElement === confirmButton.current) answer("confirmed");
    else if (document.activeElement instanceof HTMLButtonElement) document.activeElement.click();
  });

  useEffect(() => {
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <div className="dialog-backdrop" onClick={() => answer("dismissed")}>
      <div
        ref={panel}
        className="dialog-panel"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`dialog-message-${request.id}`}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="dialog-body">
          {destructive && (
            <div className="dialog-warning" aria-hidden="true">
              <AlertTriangle size={18} />
            </div>
          )}
          <p className="dialog-message" id={`dialog-message-${request.id}`}>
            {request.message}
          </p>
        </div>
        <div className="dialog-buttons">
          <button type="button" className="dialog-button dialog-button--cancel" onClick={() => answer("cancelled")}>
            {request.cancelLabel ?? t("common.cancel")}
          </button>
          <button
            type="button"
            ref={confirmButton}
            className={`dialog-button ${destructive ? "dialog-button--destructive" : "dialog-button--confirm"}`}
            onClick={() => answer("confirmed")}
          >
            {request.confirmLabel ?? "OK"}
          </button>
        </div>
      </div>
    </div>
  );
}
