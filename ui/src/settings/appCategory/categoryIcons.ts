import {
  Briefcase,
  Code,
  FileText,
  Globe,
  Headphones,
  Image,
  Layers,
  Mail,
  MessageSquare,
  MonitorSmartphone,
  PenTool,
  ShoppingCart,
  StickyNote,
  Video,
  type LucideIcon,
} from "lucide-react";
import type { CategoryOverrides } from "../../bindings/types";

// The icons a category may choose, in the order of the editor's picker.
export const categoryIcons: Readonly<Record<string, LucideIcon>> = {
  mail: Mail,
  chat: MessageSquare,
  code: Code,
  notes: StickyNote,
  globe: Globe,
  layers: Layers,
  briefcase: Briefcase,
  fileText: FileText,
  headphones: Headphones,
  image: Image,
  monitor: MonitorSmartphone,
  penTool: PenTool,
  shoppingCart: ShoppingCart,
  video: Video,
};

// The icons of the seeded categories, by category id.
export const defaultCategoryIcons: Readonly<Record<string, string>> = {
  email: "mail",
  chat: "chat",
  code: "code",
  notes: "notes",
  browser: "globe",
};

export const FALLBACK_ICON = "layers";

export function resolveCategoryIconKey(id: string, icon: string | null | undefined): string {
  if (icon) return icon;
  return defaultCategoryIcons[id] ?? FALLBACK_ICON;
}

export function resolveCategoryIcon(id: string, overrides: CategoryOverrides | null): LucideIcon {
  return categoryIcons[resolveCategoryIconKey(id, overrides?.icon)] ?? Layers;
}
