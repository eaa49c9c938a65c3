import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Info, Plus } from "lucide-react";
import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { SortableContext, arrayMove, sortableKeyboardCoordinates, verticalListSortingStrategy } from "@dnd-kit/sortable";
import {
  ActionButton,
  FieldError,
  PageFrame,
  PageHeader,
  SectionDivider,
  TextInput,
  useImeSafeEnter,
} from "../../components";
import { confirmDialog } from "../../components/ConfirmDialog";
import { formatCategoryStore, useFormatCategories } from "../../stores/formatCategoryStore";
import { useSettings } from "../../stores/settingsStore";
import { reportFailure } from "../pages/shared";
import { useCategoryDragTexts } from "./categoryDragTexts";
import { CategoryCard } from "./CategoryCard";
import { CategoryEditor } from "./CategoryEditor";
import "./app-category.css";

// A pointer has to travel more than this before a press on a grip becomes a drag.
const DRAG_START_DISTANCE_PX = 4;

export function AppCategoryTab() {
  const { t } = useTranslation();
  const { categories, isLoading } = useFormatCategories();
  const { settings } = useSettings();
  const [editingId, setEditingId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState("");
  const [addError, setAddError] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const readOnly = !(settings?.outputRulesEnabled ?? false);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_DISTANCE_PX } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const dragTexts = useCategoryDragTexts(categories);

  useEffect(() => {
    void formatCategoryStore
      .loadCategories()
      .then((loaded) => reportFailure(loaded, (error) => t("format.loadFailed", { error })));
    // Loaded once per showing of the page; t only words the failure.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    rootRef.current?.closest("main")?.scrollTo({ top: 0 });
  }, [editingId]);

  useEffect(() => {
    if (adding) nameField.current?.focus();
  }, [adding]);

  // A name the core refuses stays in the field with the reason under it.
  const submitName = async () => {
    const name = newName.trim();
    if (name === "") return;
    const added = await formatCategoryStore.addCategory(name, [], [], "");
    if (!added.ok) {
      setAddError(added.error);
      return;
    }
    setAddError(null);
    setNewName("");
    setAdding(false);
  };
  const closeAdding = () => {
    setAdding(false);
    setNewName("");
    setAddError(null);
  };
  const enterHandlers = useImeSafeEnter(() => void submitName());

  const askDelete = async (id: string, name: string) => {
    const confirmed = await confirmDialog(t("format.deleteCategoryConfirm", { name }), { variant: "destructive" });
    if (!confirmed) return;
    reportFailure(await formatCategoryStore.deleteCategory(id), (error) => t("format.deleteFailed", { error }));
  };

  const onDragEnd = async ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return;
    const from = categories.findIndex((category) => category.id === active.id);
    const to = categories.findIndex((category) => category.id === over.id);
    if (from < 0 || to < 0) return;
    const moved = arrayMove(categories, from, to);
    reportFailure(await formatCategoryStore.reorderCategories(moved.map((category) => category.id)), (error) =>
      t("format.updateFailed", { error }),
    );
  };

  const editing = editingId === null ? undefined : categories.find((category) => category.id === editingId);
  if (editing) {
    return (
      <div ref={rootRef}>
        <CategoryEditor
          category={editing}
          onBack={() => setEditingId(null)}
          onSave={formatCategoryStore.updateCategory}
          readOnly={readOnly}
        />
      </div>
    );
  }

  return (
    <div ref={rootRef}>
      <PageFrame>
        <PageHeader title={t("appCategory.title")} subtitle={t("appCategory.subtitle")} />
        <div className="category-hint">
          <Info size={14} aria-hidden="true" />
          <span>{t("appCategory.priorityHint")}</span>
        </div>
        <SectionDivider />
        <div className="category-list-section">
          <div className="category-add-bar">
            <button type="button" className="category-add-button" onClick={() => setAdding(true)}>
              <Plus size={13} aria-hidden="true" />
              {t("outputRules.addCategory")}
            </button>
          </div>
          {adding && (
            <div className="category-add-row">
              <TextInput
                ref={nameField}
                className="category-add-row__field"
                value={newName}
                aria-label={t("format.nameLabel")}
                aria-invalid={addError !== null}
                placeholder={t("format.namePlaceholder")}
                onChange={(event) => {
                  setNewName(event.target.value);
                  setAddError(null);
                }}
                onCompositionStart={enterHandlers.onCompositionStart}
                onCompositionEnd={enterHandlers.onCompositionEnd}
                onKeyDown={(event) => {
                  if (event.key === "Escape") {
                    event.preventDefault();
                    setAdding(false);
                    setAddError(null);
                    return;
                  }
                  enterHandlers.onKeyDown(event);
                }}
              />
              <ActionButton
                variant="primary"
                icon={<Plus size={13} aria-hidden="true" />}
                disabled={newName.trim() === ""}
                onClick={() => void submitName()}
              >
                {t("dictionary.add")}
              </ActionButton>
              <ActionButton onClick={closeAdding}>{t("common.cancel")}</ActionButton>
            </div>
          )}
          {adding && addError !== null && <FieldError>{t("format.addFailed", { error: addError })}</FieldError>}
          {isLoading ? (
            <div className="category-empty animate-pulse">{t("common.loading")}</div>
          ) : categories.length === 0 ? (
            <div className="category-empty">
              <p>{t("format.noCategories")}</p>
              <p className="category-empty__example">例: メールアプリ使用時は敬語に統一する、など</p>
            </div>
          ) : (
            <DndContext
              sensors={sensors}
              collisionDetection={closestCenter}
              accessibility={dragTexts}
              onDragEnd={(event) => void onDragEnd(event)}
            >
              <SortableContext items={categories.map((category) => category.id)} strategy={verticalListSortingStrategy}>
                <ul className="category-list">
                  {categories.map((category) => (
                    <CategoryCard
                      key={category.id}
                      category={category}
                      onEdit={setEditingId}
                      onDelete={(id, name) => void askDelete(id, name)}
                      t={t}
                    />
                  ))}
                </ul>
              </SortableContext>
            </DndContext>
          )}
        </div>
      </PageFrame>
    </div>
  );
}
