import { useEffect, useState, type ReactNode } from "react";
import { Plus, Trash2 } from "lucide-react";
import { apiKeyExists, geminiApiKeyExists } from "../../bindings/commands";
import { ActionButton, StatusNotice, TextInput, useImeSafeEnter } from "../../components";
import "./rule-table.css";

export interface ApiKeyFlags {
  openAi: boolean;
  gemini: boolean;
}

// Whether the two online API keys are stored, read once per showing of a page. A failed read
// leaves its flag set, so a page then names the online model rather than warning.
export function useApiKeyFlags(): ApiKeyFlags {
  const [flags, setFlags] = useState<ApiKeyFlags>({ openAi: true, gemini: true });
  useEffect(() => {
    let live = true;
    apiKeyExists().then(
      (present) => live && setFlags((current) => ({ ...current, openAi: present })),
      () => undefined,
    );
    geminiApiKeyExists().then(
      (present) => live && setFlags((current) => ({ ...current, gemini: present })),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return flags;
}

export type ModelStatus = "disabled" | "offline" | "online" | "noApiKey";

// Which status line an AI step shows: a Gemini model needs the Gemini key, any other online
// model the OpenAI key; every mode but "offline" counts as online.
export function modelStatus(enabled: boolean, mode: string, onlineModel: string, keys: ApiKeyFlags): ModelStatus {
  if (!enabled) return "disabled";
  if (mode === "offline") return "offline";
  const keyPresent = onlineModel.startsWith("gemini") ? keys.gemini : keys.openAi;
  return keyPresent ? "online" : "noApiKey";
}

// The status line of an AI step: the page's own text for each status, a warning when a key is missing.
export function ModelStatusNotice({ status, texts }: { status: ModelStatus; texts: Record<ModelStatus, string> }) {
  return <StatusNotice tone={status === "noApiKey" ? "warning" : "info"}>{texts[status]}</StatusNotice>;
}

// A text field with its add button. The trimmed text goes to `onAdd` on a click or an Enter that
// no input method took, and the field empties once it is added; blank text adds nothing.
export function EntryLine({
  placeholder,
  addLabel,
  onAdd,
}: {
  placeholder: string;
  addLabel: string;
  onAdd: (text: string) => void | Promise<void>;
}) {
  const [entry, setEntry] = useState("");
  const add = async () => {
    const text = entry.trim();
    if (text === "") return;
    await onAdd(text);
    setEntry("");
  };
  const enterHandlers = useImeSafeEnter(() => void add());
  return (
    <div className="entry-line">
      <TextInput
        value={entry}
        placeholder={placeholder}
        onChange={(event) => setEntry(event.target.value)}
        {...enterHandlers}
      />
      <ActionButton
        variant="primary"
        icon={<Plus size={14} aria-hidden="true" />}
        disabled={entry.trim() === ""}
        onClick={() => void add()}
      >
        {addLabel}
      </ActionButton>
    </div>
  );
}

// The UTC calendar date of a stored ISO time (2026-03-28); a text that is no time stays as it is.
export function utcDate(iso: string): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : time.toISOString().slice(0, 10);
}

export function RuleTable({ header, children }: { header: ReactNode; children?: ReactNode }) {
  return (
    <div className="rule-table" role="table">
      <div className="rule-table__header" role="row">
        {header}
      </div>
      {children}
    </div>
  );
}

export function DeleteRowButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <div className="rule-table__action">
      <button type="button" className="rule-table__delete" aria-label={label} title={label} onClick={onClick}>
        <Trash2 size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
