import { useState } from "react";
import { useTranslation } from "react-i18next";
import { X } from "lucide-react";
import { useImeSafeEnter } from "../../components";

interface Props {
  value: string;
  onEdit: (text: string) => void;
  onRemove: () => void;
  readOnly: boolean;
}

// A chip whose text a double click turns into a field; Enter or leaving the field hands the new
// text on, Escape puts the old one back.
export function EditableChip({ value, onEdit, onRemove, readOnly }: Props) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState<string | null>(null);
  const finish = () => {
    if (draft !== null && draft.trim() !== value) onEdit(draft);
    setDraft(null);
  };
  const enter = useImeSafeEnter(finish);

  if (draft !== null) {
    return (
      <input
        className="chip-editor"
        aria-label={t("common.editItem", { name: value })}
        value={draft}
        autoFocus
        onChange={(event) => setDraft(event.target.value)}
        onBlur={finish}
        onCompositionStart={enter.onCompositionStart}
        onCompositionEnd={enter.onCompositionEnd}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            setDraft(null);
            return;
          }
          enter.onKeyDown(event);
        }}
      />
    );
  }
  return (
    <span className="chip" data-chip={value}>
      <span className="chip__text" title={t("format.chipEditHint")} onDoubleClick={() => !readOnly && setDraft(value)}>
        {value}
      </span>
      <button
        type="button"
        className="chip__remove"
        aria-label={t("common.removeItem", { name: value })}
        disabled={readOnly}
        onClick={onRemove}
      >
        <X size={10} aria-hidden="true" />
      </button>
    </span>
  );
}
