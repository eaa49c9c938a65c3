import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Copy, Timer, Trash2 } from "lucide-react";
import type { HistoryEntry } from "../../bindings/types";
import { shortName } from "../pages/shared";
import { HighlightedText } from "./HighlightedText";

const twoDigits = (value: number) => String(value).padStart(2, "0");

// A stored UTC time as local "MM/DD HH:mm"; a text that is no time stays as it is.
export function localMonthDayTime(iso: string): string {
  const time = new Date(iso);
  if (Number.isNaN(time.getTime())) return iso;
  return `${twoDigits(time.getMonth() + 1)}/${twoDigits(time.getDate())} ${twoDigits(time.getHours())}:${twoDigits(time.getMinutes())}`;
}

// Whole seconds, halves rounded up.
export const durationSeconds = (durationMs: number) => Math.round(durationMs / 1000);

export function HistoryRow({
  entry,
  searchQuery,
  onCopy,
  onDelete,
}: {
  entry: HistoryEntry;
  searchQuery: string;
  onCopy: (text: string) => void;
  onDelete: (id: string) => void;
}) {
  const { t } = useTranslation();
  const translated = entry.translatedText ?? "";
  const online = entry.transcriptionMode === "online";
  // The row's own text names its actions, so that each says which dictation it acts on.
  const name = shortName(entry.outputText || entry.originalText);
  return (
    <div className="history-row" data-testid="history-row">
      <div className="history-row__date">
        <span className="history-row__time">{localMonthDayTime(entry.createdAt)}</span>
        <span className="history-row__model">{entry.transcriptionModel}</span>
      </div>
      <div className="history-row__content">
        <span className="history-row__original" title={entry.originalText}>
          <HighlightedText text={entry.originalText} query={searchQuery} />
        </span>
        {translated !== "" && (
          <>
            <span className="history-row__bar">|</span>
            <span className="history-row__translated" title={translated}>
              <HighlightedText text={translated} query={searchQuery} />
            </span>
          </>
        )}
      </div>
      <div className="history-row__duration">
        <Timer size={11} aria-hidden="true" />
        <span>
          {durationSeconds(entry.durationMs)}
          {t("history.secUnit")}
        </span>
      </div>
      <div className="history-row__mode">
        <span className={`history-badge history-badge--${online ? "online" : "offline"}`}>
          {online ? t("history.online") : t("history.offline")}
        </span>
      </div>
      <div className="history-row__actions">
        <RowAction label={t("common.copyItem", { name })} onClick={() => onCopy(entry.outputText)}>
          <Copy size={13} aria-hidden="true" />
        </RowAction>
        <RowAction label={t("common.deleteItem", { name })} destructive onClick={() => onDelete(entry.id)}>
          <Trash2 size={13} aria-hidden="true" />
        </RowAction>
      </div>
    </div>
  );
}

function RowAction({
  label,
  destructive = false,
  onClick,
  children,
}: {
  label: string;
  destructive?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`history-row__action${destructive ? " history-row__action--delete" : ""}`}
      title={label}
      aria-label={label}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
