import { useEffect, useId, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { Download, Plus, Trash2, Upload } from "lucide-react";
import { apiKeyExists, commands, geminiApiKeyExists } from "../../bindings/commands";
import { errorText } from "../../bindings/errorText";
import { uiLog } from "../../bindings/log";
import { ActionButton, FieldError, StatusNotice, TextInput, showToast, useImeSafeEnter } from "../../components";
import { loggedCommand } from "../../stores/loggedCommand";
import type { CommandOutcome, SaveOutcome } from "../../stores/outcome";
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

export interface EntryField {
  // The field's accessible name; the placeholder only shows an example.
  label: string;
  placeholder: string;
}

// One or more text fields with their add button. The trimmed texts go to `onAdd`, in field
// order, on a click or an Enter that no input method took. The fields empty once the core has
// taken the entry; when it refuses, they keep what the user typed and the core's reason shows
// under them until the next edit. While any field is blank the button is disabled and Enter adds
// nothing.
export function EntryLine({
  fields,
  addLabel,
  onAdd,
  failureText,
}: {
  fields: EntryField[];
  addLabel: string;
  onAdd: (texts: string[]) => Promise<SaveOutcome>;
  failureText: (error: string) => string;
}) {
  const [entries, setEntries] = useState(() => fields.map(() => ""));
  const [error, setError] = useState<string | null>(null);
  const errorId = useId();
  const texts = entries.map((entry) => entry.trim());
  const complete = texts.every((text) => text !== "");
  const add = async () => {
    if (!complete) return;
    const outcome = await onAdd(texts);
    if (!outcome.ok) {
      setError(outcome.error);
      return;
    }
    setError(null);
    setEntries(fields.map(() => ""));
  };
  // One set of handlers serves every field: a composition only ever runs in the focused one.
  const enterHandlers = useImeSafeEnter(() => void add());
  return (
    <div className="entry-line-block">
      <div className="entry-line">
        {fields.map((field, index) => (
          <TextInput
            key={field.label}
            value={entries[index]}
            aria-label={field.label}
            placeholder={field.placeholder}
            aria-invalid={error !== null}
            aria-describedby={error !== null ? errorId : undefined}
            onChange={(event) => {
              const value = event.target.value;
              setError(null);
              setEntries((current) => current.map((entry, position) => (position === index ? value : entry)));
            }}
            {...enterHandlers}
          />
        ))}
        <ActionButton
          variant="primary"
          icon={<Plus size={14} aria-hidden="true" />}
          disabled={!complete}
          onClick={() => void add()}
        >
          {addLabel}
        </ActionButton>
      </div>
      {error !== null && <FieldError id={errorId}>{failureText(error)}</FieldError>}
    </div>
  );
}

// The import, export and delete-all line under an entry list. Import opens a hidden chooser for
// one ".csv" file and hands over the file picked; the chooser is emptied at once, so the same file
// can be picked again. Export and delete-all need entries.
export function ListFileButtons({
  hasEntries,
  labels,
  chooserTestId,
  onFile,
  onExport,
  onClearAll,
}: {
  hasEntries: boolean;
  labels: { import: string; export: string; clearAll: string };
  chooserTestId: string;
  onFile: (file: File) => void;
  onExport: () => void;
  onClearAll: () => void;
}) {
  const chooser = useRef<HTMLInputElement>(null);
  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) onFile(file);
  };
  return (
    <>
      <input ref={chooser} type="file" accept=".csv" hidden data-testid={chooserTestId} onChange={onChange} />
      <div className="entry-buttons">
        <ActionButton icon={<Upload size={14} aria-hidden="true" />} onClick={() => chooser.current?.click()}>
          {labels.import}
        </ActionButton>
        <ActionButton icon={<Download size={14} aria-hidden="true" />} disabled={!hasEntries} onClick={onExport}>
          {labels.export}
        </ActionButton>
        <ActionButton icon={<Trash2 size={14} aria-hidden="true" />} disabled={!hasEntries} onClick={onClearAll}>
          {labels.clearAll}
        </ActionButton>
      </div>
    </>
  );
}

// A chosen file as UTF-8 text (the reader drops a leading byte-order mark), or why it cannot be
// read; the failure is logged.
export async function readTextFile(file: File): Promise<CommandOutcome<string>> {
  try {
    return { ok: true, data: await file.text() };
  } catch (error) {
    uiLog.error("Failed to read file:", error);
    return { ok: false, error: errorText(error) };
  }
}

// Hands a composed CSV text to the core's save dialog. Choosing no file is no failure; a file that
// cannot be written comes back with the core's reason.
export async function saveCsvFile(defaultName: string, content: string, failureContext: string): Promise<SaveOutcome> {
  return loggedCommand(failureContext, () => commands.saveTextFile(defaultName, content, "CSV", ["csv"]));
}

// Shows why an import, export or change of a list failed, when it did.
export function reportFailure(outcome: SaveOutcome | CommandOutcome<unknown>, text: (error: string) => string): void {
  if (!outcome.ok) showToast(text(outcome.error), "error");
}

// A row's text as a short part of a control's name: its first characters, an ellipsis after them.
export function shortName(text: string, maxChars = 40): string {
  const characters = Array.from(text.trim());
  return characters.length <= maxChars ? characters.join("") : `${characters.slice(0, maxChars).join("")}…`;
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
