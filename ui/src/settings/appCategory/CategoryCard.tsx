import { createElement } from "react";
import type { TFunction } from "i18next";
import { Cpu, GripVertical, Languages, Pencil, Trash2 } from "lucide-react";
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import type { FormatCategory } from "../../bindings/types";
import { resolveCategoryIcon } from "./categoryIcons";
import { countRules, summarizeModelOverride, summarizeTranslationOverride, type OverrideSummary } from "./summaries";

interface Props {
  category: FormatCategory;
  onEdit: (id: string) => void;
  onDelete: (id: string, name: string) => void;
  t: TFunction;
}

const MAX_TAGS = 4;

function SummaryChip({ icon: Icon, title, summary }: { icon: typeof Cpu; title: string; summary: OverrideSummary }) {
  return (
    <span
      className={`category-card__chip${summary.isOverride ? " category-card__chip--override" : ""}`}
      title={`${title}: ${summary.label}`}
    >
      <Icon size={10} aria-hidden="true" />
      <span className="category-card__chip-text">{summary.label}</span>
    </span>
  );
}

export function CategoryCard({ category, onEdit, onDelete, t }: Props) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: category.id,
    attributes: { roleDescription: t("appCategory.dnd.roleDescription") },
  });
  const tags = [...category.processPatterns, ...category.browserKeywords];
  const rules = countRules(category.formatPrompt);
  const classes = [
    "category-card",
    category.enabled ? "" : "category-card--disabled",
    isDragging ? "category-card--dragging" : "",
  ].filter(Boolean);

  return (
    <li
      ref={setNodeRef}
      className={classes.join(" ")}
      data-category-id={category.id}
      // Position during a drag, set through the DOM.
      style={{ transform: CSS.Transform.toString(transform), transition }}
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        className="category-card__grip"
        aria-label={t("appCategory.moveCategory", { name: category.name })}
        {...attributes}
        {...listeners}
      >
        <GripVertical size={16} aria-hidden="true" />
      </button>
      <span className="category-card__icon">
        {createElement(resolveCategoryIcon(category.id, category.overrides), { size: 14, "aria-hidden": true })}
      </span>
      <div className="category-card__text">
        <div className="category-card__title-row">
          <span className="category-card__name">{category.name}</span>
          {!category.enabled && <span className="category-card__badge">{t("format.disabled")}</span>}
          {rules > 0 && <span className="category-card__rules">{t("format.ruleCount", { count: rules })}</span>}
        </div>
        {tags.length > 0 && (
          <div className="category-card__tags">
            {tags.slice(0, MAX_TAGS).map((tag, index) => (
              <span key={`${index}-${tag}`} className="category-card__tag">
                {tag}
              </span>
            ))}
            {tags.length > MAX_TAGS && <span className="category-card__more">+{tags.length - MAX_TAGS}</span>}
          </div>
        )}
        <div className="category-card__chips">
          <SummaryChip
            icon={Cpu}
            title={t("appCategory.summary.modelLabel")}
            summary={summarizeModelOverride(category.overrides, t)}
          />
          <SummaryChip
            icon={Languages}
            title={t("appCategory.summary.translationLabel")}
            summary={summarizeTranslationOverride(category.overrides, t)}
          />
        </div>
      </div>
      <button
        type="button"
        className="category-card__action"
        aria-label={t("common.editItem", { name: category.name })}
        title={t("common.edit")}
        onClick={() => onEdit(category.id)}
      >
        <Pencil size={13} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="category-card__action category-card__action--delete"
        aria-label={t("common.deleteItem", { name: category.name })}
        title={t("common.delete")}
        onClick={() => onDelete(category.id, category.name)}
      >
        <Trash2 size={13} aria-hidden="true" />
      </button>
    </li>
  );
}
