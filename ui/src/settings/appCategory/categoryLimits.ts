// The limits the core checks on a category, applied before anything is sent.
export const CATEGORY_LIST_MAX_ITEMS = 50;
export const CATEGORY_ITEM_MAX_CHARS = 200;
export const CATEGORY_PROMPT_MAX_CHARS = 2000;

export const charCount = (text: string) => Array.from(text).length;

// Adds `text` to a chip list: trimmed, not empty, not already there (ignoring case), within limits.
export function addChip(list: readonly string[], text: string): string[] {
  const value = text.trim();
  if (value === "" || charCount(value) > CATEGORY_ITEM_MAX_CHARS) return [...list];
  if (list.length >= CATEGORY_LIST_MAX_ITEMS) return [...list];
  if (list.some((item) => item.toLowerCase() === value.toLowerCase())) return [...list];
  return [...list, value];
}

// Appends rules while the joined prompt stays within the limit.
export function appendRules(rules: readonly string[], added: readonly string[]): string[] {
  const out = [...rules];
  for (const rule of added) {
    if (charCount([...out, rule].join("\n")) > CATEGORY_PROMPT_MAX_CHARS) break;
    out.push(rule);
  }
  return out;
}
