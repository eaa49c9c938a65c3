// The building blocks of the settings pages, and the page-wide notice and question.
export {
  FieldError,
  PageFrame,
  PageHeader,
  RowDivider,
  SectionDivider,
  SectionHeader,
  SettingGroup,
  SettingRow,
  StatusNotice,
} from "./layout";
export type { StatusTone } from "./layout";
export { ActionButton, CheckBox, RangeSlider, SegmentedControl, SelectBox, TextInput, ToggleSwitch, sliderFillPercent } from "./controls";
export type { ActionButtonVariant, Option } from "./controls";
export { useImeSafeEnter, isMacHost } from "./useImeSafeEnter";
export { showToast, ToastHost } from "./toast";
export type { ToastType } from "./toast";
export { askDialog, confirmDialog, ConfirmDialogHost } from "./ConfirmDialog";
export type { ConfirmOptions, DialogAnswer } from "./ConfirmDialog";
export { DocumentViewerDialog } from "./DocumentViewerDialog";
export type { DocumentFormat } from "./DocumentViewerDialog";
export { LegalLinks, openLegalDocument } from "./LegalLinks";
export { UpdateBanner } from "./UpdateBanner";
