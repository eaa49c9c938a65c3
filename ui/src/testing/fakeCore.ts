// A stand-in for the desktop core, for interface tests that run without the program: in jsdom
// (vitest) and in Chromium (Playwright, where tests/browser/ loads this file as a plain script).
// It answers like the real core: the same error texts for an unknown command, a missing argument
// or a command nobody serves yet; asynchronous answers and event deliveries; events with ids; the
// settings record and the app categories kept in memory with the core's checks and limits.
//
// Keep this file free of runtime imports: the browser tests load it on its own.
import type { Host, HostEventHandler } from "../bindings/host";
import type {
  AudioDevice,
  BindingResponse,
  FormatCategory,
  GpuInfo,
  HistoryEntry,
  HistoryPage,
  HotkeyBinding,
  ModelInfo,
  OllamaStatus,
  PromptRule,
  RecordingState,
  Settings,
  ShortcutStatus,
  UserDictionaryEntry,
} from "../bindings/types";

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeWindow {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
  dragging: boolean;
  ignoreCursor: boolean;
  cursorOverBar: boolean;
}

export interface FakeCoreOptions {
  version?: string;
  settings?: Partial<Settings>;
  categories?: FormatCategory[];
  rules?: PromptRule[];
  dictionary?: UserDictionaryEntry[];
  // The stored dictations, in any order (the core lists them newest first).
  history?: HistoryEntry[];
  runningProcesses?: string[];
  browserWindowTitles?: string[];
  // Which API keys the credential store holds (none unless given).
  apiKeys?: { openAi?: boolean; gemini?: boolean };
  // The keys the OpenAI and Gemini services accept (validation answers false for any other).
  validApiKeys?: string[];
  // Ids of the offline models present in the models folder.
  downloadedModels?: string[];
  // What detect_gpu answers (no GPU unless given).
  gpu?: GpuInfo;
  // The local language-model server: installed, running, and the models it holds.
  ollama?: Partial<FakeOllama>;
  scaleFactor?: number;
  // Commands that fail with the given error text on every call.
  failures?: Record<string, string>;
  // Commands whose answers wait, from the start, until release(cmd).
  held?: string[];
  // The microphones list_audio_devices reports, in its order.
  audioDevices?: AudioDevice[];
  // What get_shortcut_status reports (the keyboard hook without a fallback unless given).
  shortcutStatus?: Partial<ShortcutStatus>;
  // Key combinations another program holds: the running backend cannot grab them, so a change to
  // one is refused and a stored binding on one is reported unavailable.
  heldCombinations?: HotkeyBinding[];
  // Answers like a build without the program's own download storage: SenseVoice is listed without
  // an address and its download is refused.
  withoutModelStorage?: boolean;
  // The legal texts compiled into the core: the licence as plain text, the notices as Markdown.
  licenseText?: string;
  thirdPartyLicenses?: string;
  // Whether a downloaded update waits for apply_update (none unless given).
  pendingUpdate?: boolean;
}

export interface FakeOllama {
  binaryInstalled: boolean;
  serverRunning: boolean;
  models: string[];
  // Whether the server comes up when the engine download tries to start it.
  startsAfterInstall: boolean;
}

export interface FakeCore {
  host: Host;
  calls: FakeCall[];
  state: {
    settings: Settings;
    categories: FormatCategory[];
    hotkeys: HotkeyState;
    dictionary: UserDictionaryEntry[];
    history: HistoryEntry[];
    apiKeys: { openAi: boolean; gemini: boolean };
    downloadedModels: Set<string>;
    ollama: FakeOllama;
    // Addresses handed to the system's browser, and whether an update was installed.
    openedUrls: string[];
    update: { pending: boolean; installed: boolean };
  };
  // The page's own window as the window operations left it.
  window: FakeWindow;
  // Sets what get_recording_state answers and announces it as "recording-state-changed".
  setRecordingState(state: RecordingState): void;
  // Sends an event to this page's listeners, as the core would.
  emit(event: string, payload: unknown): void;
  // Makes a command fail with `error` from now on (null: answer normally again).
  fail(cmd: string, error: string | null): void;
  // Holds the answers of `cmd` until release(cmd) or the returned function is called.
  hold(cmd: string): () => void;
  release(cmd: string): void;
  callsOf(cmd: string): FakeCall[];
  // The running model download (started by download_model) reports `percentage` of its bytes.
  progressDownload(percentage: number): void;
  // The running model download ends: the model is in place, its last progress and the completion
  // are announced and download_model succeeds.
  completeDownload(): void;
  // The running model download fails with `detail` (a transfer error): no event, the call fails.
  failDownload(detail: string): void;
}

// The offline models the core offers, in its catalog order.
export const fakeModelCatalog: readonly Omit<ModelInfo, "isDownloaded" | "isDownloading">[] = [
  ["whisper-tiny", "Whisper Tiny", "ggml-tiny.bin", 75],
  ["whisper-base", "Whisper Base", "ggml-base.bin", 142],
  ["whisper-small", "Whisper Small", "ggml-small.bin", 487],
  ["whisper-medium", "Whisper Medium", "ggml-medium.bin", 1500],
  ["whisper-large-v3-turbo", "Whisper Large v3 Turbo", "ggml-large-v3-turbo.bin", 1600],
  ["whisper-large-v3", "Whisper Large v3", "ggml-large-v3.bin", 3100],
  ["kotoba-whisper-v2", "Kotoba Whisper v2 (日本語特化)", "ggml-kotoba-whisper-v2.0-q5_0.bin", 538],
  ["sensevoice-small", "SenseVoice Small", "sense-voice-int8", 160],
].map(([id, name, filename, sizeMb]) => ({
  id: id as string,
  name: name as string,
  filename: filename as string,
  url: `https://models.invalid/${filename as string}`,
  sizeMb: sizeMb as number,
  engineType: id === "sensevoice-small" ? "sense_voice" : "whisper",
  isDirectory: id === "sensevoice-small",
}));

// Every command of the core with the argument keys it requires, in the registry's order.
export const fakeCoreCommands: Record<string, string[]> = {
  get_app_version: [],
  list_audio_devices: [],
  get_recording_state: [],
  get_settings: [],
  update_setting: ["key", "value"],
  validate_api_key: ["key"],
  set_api_key: ["key"],
  get_api_key_exists: [],
  get_api_key: [],
  delete_api_key: [],
  validate_gemini_api_key: ["key"],
  set_gemini_api_key: ["key"],
  get_gemini_api_key_exists: [],
  get_gemini_api_key: [],
  delete_gemini_api_key: [],
  update_tray_language: ["language"],
  rebuild_tray_menu: [],
  set_auto_start: ["enabled"],
  toggle_recording: [],
  show_widget_context_menu: [],
  save_widget_position: ["x", "y"],
  set_widget_visible: ["visible"],
  list_models: [],
  download_model: ["modelId"],
  cancel_model_download: [],
  delete_model: ["modelId"],
  detect_gpu: [],
  get_model_status: [],
  get_history: ["offset", "limit"],
  search_history: ["query", "offset", "limit"],
  delete_history_entry: ["id"],
  ollama_get_status: [],
  ollama_download_binary: [],
  ollama_pull_model: ["modelName"],
  ollama_cancel_operation: [],
  list_dictionary: [],
  add_dictionary_entry: ["reading", "display"],
  delete_dictionary_entry: ["id"],
  clear_dictionary: [],
  import_dictionary_csv: ["csvContent", "mode"],
  export_dictionary_csv: [],
  list_rules: [],
  add_rule: ["content"],
  delete_rule: ["id"],
  clear_rules: [],
  list_format_categories: [],
  add_format_category: ["name", "processPatterns", "browserKeywords", "formatPrompt"],
  update_format_category: ["category"],
  delete_format_category: ["id"],
  reorder_format_categories: ["orderedIds"],
  get_running_processes: [],
  get_browser_window_titles: [],
  save_text_file: ["defaultName", "content", "filterName", "filterExtensions"],
  get_license_text: [],
  get_third_party_licenses: [],
  get_hotkey_bindings: [],
  change_hotkey_binding: ["id", "key", "modifiers"],
  reset_hotkey_binding: ["id"],
  suspend_hotkey_binding: ["id"],
  resume_hotkey_binding: ["id"],
  get_shortcut_status: [],
  open_accessibility_settings: [],
  is_cursor_over_widget_bar: [],
  apply_update: [],
};

export const defaultSettings: Settings = {
  language: "ja",
  autoStart: true,
  autoUpdate: true,
  soundEffect: true,
  widgetDisplayPreset: "always",
  widgetDisplayFrom: "idle",
  widgetDisplayTo: "result",
  widgetCompactMode: false,
  widgetTheme: "light",
  startMinimized: false,
  trayLeftClickAction: "open_settings",
  pasteMethod: "ctrl_v",
  clipboardHandling: "dont_modify",
  autoSubmitKey: null,
  trayMenuSettings: true,
  trayMenuHistory: true,
  trayMenuTranslation: true,
  trayMenuMicrophone: true,
  trayMenuRealtime: true,
  trayMenuSilence: true,
  trayMenuOffline: true,
  widgetMenuSettings: true,
  widgetMenuHistory: false,
  widgetMenuTranslation: true,
  widgetMenuMicrophone: false,
  widgetMenuRealtime: true,
  widgetMenuSilence: true,
  widgetMenuOffline: false,
  microphoneDeviceId: null,
  toggleHotkeyKey: "Space",
  toggleHotkeyModifiers: '["Ctrl","Shift"]',
  pttHotkeyKey: "KeyA",
  pttHotkeyModifiers: '["Ctrl","Shift"]',
  realtimeTranscription: true,
  silenceAutoStop: true,
  silenceThresholdSec: 3,
  transcriptionMode: "online",
  onlineModel: "whisper-1",
  offlineModel: "whisper-large-v3-turbo",
  transcriptionLanguage: "ja",
  outputRulesEnabled: false,
  outputRulesMode: "online",
  outputRulesModel: "gpt-4.1-mini",
  offlineOutputRulesModel: "gemma4:e4b",
  translationEnabled: false,
  translationMode: "online",
  onlineTranslationModel: "gpt-4.1-mini",
  offlineTranslationModel: "translategemma",
  outputLanguage: "en",
  translationPrompts: "[]",
};

// Keys the core accepts in update_setting besides the record's own (stored, never read back).
const EXTRA_SETTING_KEYS = ["widget_position_x", "widget_position_y"];
const LIST_TEXT_FIELDS = new Set(["toggleHotkeyModifiers", "pttHotkeyModifiers", "translationPrompts"]);

export const CATEGORY_LIMITS = { nameChars: 100, promptChars: 2000, listItems: 50, listItemChars: 200 };

const charCount = (text: string) => Array.from(text).length;
const RULE_CONTENT_CHARS = 1000;
const DICTIONARY_FIELD_CHARS = 256;
const DICTIONARY_IMPORT_LINES = 10000;
const HISTORY_QUERY_CHARS = 200;

// The core's time stamps: UTC, whole seconds.
const nowUtc = () => new Date().toISOString().replace(/\.\d+Z$/, "Z");

// Trims every character of the Unicode White_Space property (String.trim also takes U+FEFF).
const trimWhiteSpace = (text: string) => text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");

function csvField(text: string): string {
  return /[,\n"]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

// Whether `text` holds `query` as SQLite's LIKE '%query%' sees it: ASCII letters in either case,
// everything else exactly.
function likeContains(text: string | null, query: string): boolean {
  if (text === null) return false;
  const foldAscii = (value: string) => value.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
  return foldAscii(text).includes(foldAscii(query));
}

function categoryProblem(name: string, patterns: string[], keywords: string[], prompt: string): string | null {
  if (name.trim() === "") return "カテゴリ名を入力してください";
  if (charCount(name) > CATEGORY_LIMITS.nameChars) {
    return `カテゴリ名は${CATEGORY_LIMITS.nameChars}文字以内で入力してください`;
  }
  if (charCount(prompt) > CATEGORY_LIMITS.promptChars) {
    return `フォーマットプロンプトは${CATEGORY_LIMITS.promptChars}文字以内で入力してください`;
  }
  if (patterns.length > CATEGORY_LIMITS.listItems) {
    return `プロセスパターンは${CATEGORY_LIMITS.listItems}件以内で設定してください`;
  }
  if (keywords.length > CATEGORY_LIMITS.listItems) {
    return `ブラウザキーワードは${CATEGORY_LIMITS.listItems}件以内で設定してください`;
  }
  if (patterns.some((item) => charCount(item) > CATEGORY_LIMITS.listItemChars)) {
    return `プロセスパターンは1件${CATEGORY_LIMITS.listItemChars}文字以内で入力してください`;
  }
  if (keywords.some((item) => charCount(item) > CATEGORY_LIMITS.listItemChars)) {
    return `ブラウザキーワードは1件${CATEGORY_LIMITS.listItemChars}文字以内で入力してください`;
  }
  return null;
}

function camelCase(key: string): string {
  return key.replace(/_([a-z])/g, (_match, letter: string) => letter.toUpperCase());
}

// ---- hotkeys: the key and modifier names the core binds, its checks and texts ----------------

export interface HotkeyState {
  // Ids of the live bindings that are suspended (a flag per binding, not a counter).
  suspended: string[];
}

const HOTKEY_NAMED_KEYS = new Set([
  "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Space", "Tab", "Escape",
  "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Minus", "Equal", "BracketLeft",
  "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash", "CapsLock",
]);
// Aliases that name the same physical key.
const HOTKEY_KEY_ALIASES: Record<string, string> = {
  Enter: "Return", Up: "ArrowUp", Down: "ArrowDown", Left: "ArrowLeft", Right: "ArrowRight",
  Control: "Ctrl", Win: "Meta", Cmd: "Meta", Super: "Meta",
};

function hotkeyKey(name: string): string | null {
  if (/^Key[A-Z]$/.test(name) || /^Digit[0-9]$/.test(name) || HOTKEY_NAMED_KEYS.has(name)) return name;
  if (["Return", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"].includes(name)) return name;
  const alias = HOTKEY_KEY_ALIASES[name];
  return alias && !["Ctrl", "Meta"].includes(alias) ? alias : null;
}

function hotkeyModifier(name: string): string | null {
  if (["Ctrl", "Shift", "Alt", "Meta"].includes(name)) return name;
  const alias = HOTKEY_KEY_ALIASES[name];
  return alias === "Ctrl" || alias === "Meta" ? alias : null;
}

const HOTKEY_DEFAULTS: Record<string, HotkeyBinding> = {
  toggle: { key: "Space", modifiers: ["Ctrl", "Shift"] },
  ptt: { key: "KeyA", modifiers: ["Ctrl", "Shift"] },
};

function storedModifiers(text: string): string[] {
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) && parsed.every((item) => typeof item === "string") ? parsed : [];
  } catch {
    return [];
  }
}

function storedBinding(settings: Settings, id: string): HotkeyBinding {
  return id === "toggle"
    ? { key: settings.toggleHotkeyKey, modifiers: storedModifiers(settings.toggleHotkeyModifiers) }
    : { key: settings.pttHotkeyKey, modifiers: storedModifiers(settings.pttHotkeyModifiers) };
}

// Whether the combination is one of `held` (the same key and the same modifier keys, in any order).
function heldElsewhere(held: readonly HotkeyBinding[], key: string, modifiers: readonly string[]): boolean {
  const names = (list: readonly string[]) => [...new Set(list.map(hotkeyModifier))].sort().join("+");
  return held.some((combination) => hotkeyKey(combination.key) === hotkeyKey(key) && names(combination.modifiers) === names(modifiers));
}

// The bindings the backend grabs: none without a backend, the toggle only under the fallback.
function grabbedBindings(implementation: string): string[] {
  if (implementation === "none") return [];
  return implementation === "global_shortcut" ? ["toggle"] : ["toggle", "ptt"];
}

function hotkeyCommands(
  settings: Settings,
  hotkeys: HotkeyState,
  grabbed: readonly string[],
  held: readonly HotkeyBinding[],
): Record<string, (args: Record<string, unknown>) => unknown> {
  const refused = (error: string): BindingResponse => ({ success: false, binding: null, error });
  const setSuspended = (id: string, suspended: boolean) => {
    hotkeys.suspended = hotkeys.suspended.filter((item) => item !== id);
    if (suspended) hotkeys.suspended.push(id);
  };
  const checkedId = (id: string) => {
    if (id !== "toggle" && id !== "ptt") throw `無効なバインディングIDです: ${id}`;
    return id;
  };
  // Validates, checks the other binding, replaces and stores; a replaced binding is active again.
  function applyBinding(id: string, key: string, modifiers: string[]): BindingResponse {
    if (id !== "toggle" && id !== "ptt") return refused(`無効なバインディングIDです: ${id}`);
    const mainKey = hotkeyKey(key);
    if (mainKey === null) return refused(`無効なキーです: ${key}`);
    if (modifiers.length === 0) return refused("修飾キーが必要です");
    const modifierKeys = modifiers.map(hotkeyModifier);
    if (modifierKeys.includes(null)) return refused("無効な修飾キーが含まれています");
    const other = storedBinding(settings, id === "toggle" ? "ptt" : "toggle");
    const otherModifiers = other.modifiers.map(hotkeyModifier);
    const sameModifiers =
      otherModifiers.length === modifierKeys.length && otherModifiers.every((name, index) => name === modifierKeys[index]);
    if (hotkeyKey(other.key) === mainKey && sameModifiers) return refused("このキーの組み合わせは既に使用されています");
    if (grabbed.includes(id) && heldElsewhere(held, key, modifiers)) {
      return refused("このキーの組み合わせは他のアプリケーションが使用しています");
    }
    if (id === "toggle") {
      settings.toggleHotkeyKey = key;
      settings.toggleHotkeyModifiers = JSON.stringify(modifiers);
    } else {
      settings.pttHotkeyKey = key;
      settings.pttHotkeyModifiers = JSON.stringify(modifiers);
    }
    setSuspended(id, false);
    return { success: true, binding: { key, modifiers: [...modifiers] }, error: null };
  }
  return {
    get_hotkey_bindings: () => ({ toggle: storedBinding(settings, "toggle"), ptt: storedBinding(settings, "ptt") }),
    change_hotkey_binding: (args) => applyBinding(String(args.id), String(args.key), args.modifiers as string[]),
    reset_hotkey_binding: (args) => {
      const fallback = HOTKEY_DEFAULTS[String(args.id)] ?? HOTKEY_DEFAULTS.ptt;
      return applyBinding(String(args.id), fallback.key, fallback.modifiers);
    },
    suspend_hotkey_binding: (args) => {
      setSuspended(checkedId(String(args.id)), true);
      return null;
    },
    resume_hotkey_binding: (args) => {
      setSuspended(checkedId(String(args.id)), false);
      return null;
    },
    open_accessibility_settings: () => null,
  };
}

export function createFakeCore(options: FakeCoreOptions = {}): FakeCore {
  const settings: Settings = { ...defaultSettings, ...options.settings };
  const categories: FormatCategory[] = (options.categories ?? []).map((category) => ({ ...category }));
  const failures = new Map(Object.entries(options.failures ?? {}));
  const held = new Map<string, (() => void)[]>((options.held ?? []).map((cmd) => [cmd, []]));
  const listeners = new Map<string, Set<HostEventHandler>>();
  const calls: FakeCall[] = [];
  const hotkeys: HotkeyState = { suspended: [] };
  const implementation = options.shortcutStatus?.implementation ?? "keyhook";
  const grabbed = grabbedBindings(implementation);
  const heldCombinations = options.heldCombinations ?? [];
  const openedUrls: string[] = [];
  const update = { pending: options.pendingUpdate ?? false, installed: false };
  const recordingState = { value: "idle" as RecordingState };
  const windowState: FakeWindow = {
    x: 100,
    y: 200,
    width: 200,
    height: 30,
    scale: options.scaleFactor ?? 1,
    dragging: false,
    ignoreCursor: false,
    cursorOverBar: false,
  };
  let eventId = 0;
  let nextCategory = 1;
  const rules: PromptRule[] = (options.rules ?? []).map((rule) => ({ ...rule }));
  let nextRule = 1;
  const dictionary: UserDictionaryEntry[] = (options.dictionary ?? []).map((entry) => ({ ...entry }));
  let nextDictionaryEntry = 1;
  const history: HistoryEntry[] = (options.history ?? []).map((entry) => ({ ...entry }));

  // Oldest first, like ORDER BY created_at ASC (equal times keep their stored order).
  const dictionaryInOrder = () =>
    [...dictionary].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));

  function insertDictionaryEntry(reading: string, display: string): UserDictionaryEntry {
    const entry = { id: `dictionary-${nextDictionaryEntry++}`, reading, display, createdAt: nowUtc() };
    dictionary.push(entry);
    return { ...entry };
  }

  function removeDictionaryEntries(keep: (entry: UserDictionaryEntry) => boolean): void {
    const kept = dictionary.filter(keep);
    dictionary.splice(0, dictionary.length, ...kept);
  }

  function importDictionaryCsv(csvContent: string, mode: string): UserDictionaryEntry[] {
    if (mode !== "skip" && mode !== "overwrite") throw `無効なインポートモード: ${mode}`;
    const lines = csvContent.split("\n").map((line) => line.replace(/\r$/, ""));
    const inserted: UserDictionaryEntry[] = [];
    let counted = 0;
    for (const raw of lines.slice(1)) {
      const line = trimWhiteSpace(raw);
      if (line === "") continue;
      counted += 1;
      if (counted > DICTIONARY_IMPORT_LINES) break;
      const comma = line.indexOf(",");
      if (comma < 0) continue;
      const reading = trimWhiteSpace(line.slice(0, comma));
      const display = trimWhiteSpace(line.slice(comma + 1));
      if (reading === "" || display === "") continue;
      if (charCount(reading) > DICTIONARY_FIELD_CHARS || charCount(display) > DICTIONARY_FIELD_CHARS) continue;
      if (mode === "skip" && dictionary.some((entry) => entry.reading === reading)) continue;
      if (mode === "overwrite") removeDictionaryEntries((entry) => entry.reading !== reading);
      inserted.push(insertDictionaryEntry(reading, display));
    }
    return inserted;
  }

  function historyPage(query: string | null, offset: number, limit: number): HistoryPage {
    const matching = history
      .filter(
        (entry) =>
          query === null ||
          [entry.originalText, entry.translatedText, entry.outputText].some((text) => likeContains(text, query)),
      )
      .sort((a, b) => (a.createdAt > b.createdAt ? -1 : a.createdAt < b.createdAt ? 1 : 0));
    return { entries: structuredClone(matching.slice(offset, offset + limit)), totalCount: matching.length };
  }
  const apiKeys = { openAi: options.apiKeys?.openAi ?? false, gemini: options.apiKeys?.gemini ?? false };
  const validApiKeys = new Set(options.validApiKeys ?? []);
  const downloadedModels = new Set(options.downloadedModels ?? []);
  const withoutAddress = (modelId: string) => options.withoutModelStorage === true && modelId === "sensevoice-small";
  const ollama: FakeOllama = {
    binaryInstalled: false,
    serverRunning: false,
    models: [],
    startsAfterInstall: true,
    ...options.ollama,
  };
  // The one model download that runs, and how its download_model call ends.
  let download: { modelId: string; settle: (error: string | null) => void } | null = null;
  // A cancellation asked for while an engine download or model pull was held.
  let ollamaCancelled = false;

  // Answers and events arrive on a later turn of the event loop, as they do from the web view.
  const later = (work: () => void) => setTimeout(work, 0);

  function deliver(event: string, payload: unknown): void {
    eventId += 1;
    const message = { event, id: eventId, payload };
    later(() => {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(message);
    });
  }

  // A value that reaches the page after every event sent before it, as when the core sends its
  // events and then answers the call.
  const afterEvents = <T,>(value: T) => new Promise<T>((resolve) => later(() => resolve(value)));
  const modelError = (detail: string) => `モデルのダウンロードに失敗しました: ${detail}`;
  const inCatalog = (modelId: string) => fakeModelCatalog.some((model) => model.id === modelId);

  function sendOllamaProgress(phase: string, downloaded: number, total: number, percentage?: number): void {
    deliver("ollama-progress", {
      phase,
      downloaded,
      total,
      percentage: percentage ?? (total === 0 ? 0 : (downloaded / total) * 100),
    });
  }

  function ollamaStatus(): OllamaStatus {
    const translationModel = settings.offlineTranslationModel || defaultSettings.offlineTranslationModel;
    const formattingModel = settings.offlineOutputRulesModel || defaultSettings.offlineOutputRulesModel;
    const running = ollama.binaryInstalled && ollama.serverRunning;
    return {
      binaryInstalled: ollama.binaryInstalled,
      serverRunning: running,
      modelAvailable: running && ollama.models.includes(translationModel),
      currentModel: translationModel,
      formattingModelAvailable: running && ollama.models.includes(formattingModel),
    };
  }

  function progressDownload(percentage: number): void {
    if (!download) return;
    const modelId = download.modelId;
    const total = (fakeModelCatalog.find((model) => model.id === modelId)?.sizeMb ?? 0) * 1_000_000;
    const downloaded = Math.round((total * percentage) / 100);
    deliver("model-download-progress", { modelId, downloaded, total, percentage });
  }

  function takeOllamaCancellation(): boolean {
    const cancelled = ollamaCancelled;
    ollamaCancelled = false;
    return cancelled;
  }

  function updateSetting(key: string, value: string): null {
    const field = key === "format_enabled" ? "outputRulesEnabled" : camelCase(key);
    if (!(field in defaultSettings)) {
      if (EXTRA_SETTING_KEYS.includes(key)) return null;
      throw `不正な設定キー: ${key}`;
    }
    const record = settings as unknown as Record<string, unknown>;
    if (LIST_TEXT_FIELDS.has(field)) {
      record[field] = value;
      return null;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(value);
    } catch {
      parsed = value;
    }
    const fallback = (defaultSettings as unknown as Record<string, unknown>)[field];
    if (fallback === null) record[field] = typeof parsed === "string" ? parsed : null;
    else if (typeof fallback === typeof parsed) record[field] = parsed;
    else record[field] = fallback;
    return null;
  }

  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    ...hotkeyCommands(settings, hotkeys, grabbed, heldCombinations),
    list_audio_devices: () => structuredClone(options.audioDevices ?? []),
    get_license_text: () => options.licenseText ?? "Tamberly End-User License Agreement",
    get_third_party_licenses: () => options.thirdPartyLicenses ?? "# Third-Party Licenses",
    // The downloaded package leaves the slot whether or not it installs.
    apply_update: () => {
      if (!update.pending) throw "適用可能なアップデートがありません";
      update.pending = false;
      update.installed = true;
      return null;
    },
    get_shortcut_status: () => ({
      implementation,
      ptt_supported: implementation === "keyhook",
      fallback_reason: null,
      unavailable_bindings: grabbed.filter((id) => {
        const binding = storedBinding(settings, id);
        return heldElsewhere(heldCombinations, binding.key, binding.modifiers);
      }),
      ...options.shortcutStatus,
    }),
    get_app_version: () => options.version ?? "1.0.0",
    get_settings: () => structuredClone(settings),
    update_setting: (args) => updateSetting(String(args.key), String(args.value)),
    update_tray_language: () => null,
    rebuild_tray_menu: () => null,
    set_auto_start: (args) => {
      settings.autoStart = Boolean(args.enabled);
      return null;
    },
    get_recording_state: () => recordingState.value,
    toggle_recording: () => null,
    show_widget_context_menu: () => null,
    get_api_key_exists: () => apiKeys.openAi,
    get_gemini_api_key_exists: () => apiKeys.gemini,
    validate_api_key: (args) => validApiKeys.has(String(args.key)),
    validate_gemini_api_key: (args) => validApiKeys.has(String(args.key)),
    set_api_key: () => {
      apiKeys.openAi = true;
      return null;
    },
    set_gemini_api_key: () => {
      apiKeys.gemini = true;
      return null;
    },
    delete_api_key: () => {
      if (!apiKeys.openAi) throw "APIエラー: APIキーの削除に失敗: No matching entry found in secure storage";
      apiKeys.openAi = false;
      return null;
    },
    delete_gemini_api_key: () => {
      if (!apiKeys.gemini) throw "APIエラー: Gemini APIキーの削除に失敗: No matching entry found in secure storage";
      apiKeys.gemini = false;
      return null;
    },
    list_models: () =>
      fakeModelCatalog.map((model) => ({
        ...model,
        url: withoutAddress(model.id) ? "" : model.url,
        isDownloaded: downloadedModels.has(model.id),
        isDownloading: download?.modelId === model.id,
      })),
    // Answers when the download ends: see progressDownload, completeDownload, failDownload and
    // cancel_model_download.
    download_model: (args) => {
      const modelId = String(args.modelId);
      if (!inCatalog(modelId)) throw modelError(`不明なモデルID: ${modelId}`);
      if (downloadedModels.has(modelId)) return null;
      if (withoutAddress(modelId)) throw modelError(`このビルドにはモデルのダウンロード元がありません: ${modelId}`);
      if (download) throw modelError("別のモデルがダウンロード中です");
      return new Promise((resolve, reject) => {
        const running = {
          modelId,
          settle: (error: string | null) => {
            if (download === running) download = null;
            if (error === null) resolve(null);
            else reject(error);
          },
        };
        download = running;
      });
    },
    cancel_model_download: () => {
      const running = download;
      if (running) {
        deliver("model-download-cancelled", running.modelId);
        later(() => running.settle(modelError("ダウンロードがキャンセルされました")));
      }
      return null;
    },
    delete_model: (args) => {
      const modelId = String(args.modelId);
      if (!inCatalog(modelId)) throw modelError(`不明なモデルID: ${modelId}`);
      if (download?.modelId === modelId) throw modelError("別のモデルがダウンロード中です");
      downloadedModels.delete(modelId);
      deliver("model-deleted", modelId);
      return null;
    },
    detect_gpu: () => structuredClone(options.gpu ?? { available: false, name: null, vramMb: null }),
    ollama_get_status: () => ollamaStatus(),
    ollama_download_binary: () => {
      if (takeOllamaCancellation()) throw "Ollamaサーバーエラー: キャンセルされました";
      const archiveBytes = 1_800_000_000;
      sendOllamaProgress("binary", archiveBytes, archiveBytes);
      sendOllamaProgress("extracting", 0, 0);
      ollama.binaryInstalled = true;
      sendOllamaProgress("starting", 0, 0);
      if (ollama.startsAfterInstall) ollama.serverRunning = true;
      sendOllamaProgress("complete", 0, 0, 100);
      return afterEvents(null);
    },
    ollama_pull_model: (args) => {
      if (takeOllamaCancellation()) throw "Ollamaモデルエラー: キャンセルされました";
      if (!ollama.binaryInstalled) throw "Ollamaサーバーエラー: Ollamaバイナリがインストールされていません";
      if (!ollama.serverRunning) {
        if (!ollama.startsAfterInstall) throw "Ollamaサーバーエラー: サーバーの起動がタイムアウトしました";
        ollama.serverRunning = true;
      }
      const name = String(args.modelName);
      const modelBytes = 3_300_000_000;
      sendOllamaProgress("model", modelBytes, modelBytes);
      if (!ollama.models.includes(name)) ollama.models.push(name);
      sendOllamaProgress("complete", 0, 0, 100);
      return afterEvents(null);
    },
    // A held engine download or model pull stops and fails, as a running one does in the core.
    ollama_cancel_operation: () => {
      for (const cmd of ["ollama_download_binary", "ollama_pull_model"]) {
        if (held.has(cmd)) {
          ollamaCancelled = true;
          release(cmd);
        }
      }
      return null;
    },
    is_cursor_over_widget_bar: () => windowState.cursorOverBar,
    set_widget_visible: () => null,
    save_widget_position: () => null,
    list_format_categories: () => structuredClone(categories),
    add_format_category: (args) => {
      const name = String(args.name);
      const patterns = args.processPatterns as string[];
      const keywords = args.browserKeywords as string[];
      const prompt = String(args.formatPrompt);
      const problem = categoryProblem(name, patterns, keywords, prompt);
      if (problem) throw problem;
      const category: FormatCategory = {
        id: `category-${nextCategory++}`,
        name,
        enabled: true,
        processPatterns: [...patterns],
        browserKeywords: [...keywords],
        formatPrompt: prompt,
        overrides: null,
        sortOrder: categories.reduce((largest, item) => Math.max(largest, item.sortOrder), 0) + 1,
        createdAt: new Date().toISOString(),
      };
      categories.push(category);
      return structuredClone(category);
    },
    update_format_category: (args) => {
      const changed = args.category as FormatCategory;
      const problem = categoryProblem(
        changed.name,
        changed.processPatterns,
        changed.browserKeywords,
        changed.formatPrompt,
      );
      if (problem) throw problem;
      const stored = categories.find((category) => category.id === changed.id);
      // Like an UPDATE … WHERE id = ?: an unknown id changes nothing and is no error.
      if (stored) {
        Object.assign(stored, {
          name: changed.name,
          enabled: changed.enabled,
          processPatterns: [...changed.processPatterns],
          browserKeywords: [...changed.browserKeywords],
          formatPrompt: changed.formatPrompt,
          overrides: changed.overrides ? { ...changed.overrides } : null,
        });
      }
      return null;
    },
    delete_format_category: (args) => {
      const index = categories.findIndex((category) => category.id === args.id);
      if (index >= 0) categories.splice(index, 1);
      return null;
    },
    reorder_format_categories: (args) => {
      const ordered = args.orderedIds as string[];
      ordered.forEach((id, position) => {
        const category = categories.find((item) => item.id === id);
        if (category) category.sortOrder = position;
      });
      categories.sort((a, b) => a.sortOrder - b.sortOrder);
      return null;
    },
    list_rules: () => structuredClone(rules),
    add_rule: (args) => {
      const content = String(args.content);
      if (charCount(content) > RULE_CONTENT_CHARS) throw `ルールは${RULE_CONTENT_CHARS}文字以内で入力してください`;
      const rule: PromptRule = {
        id: `rule-${nextRule++}`,
        content,
        sortOrder: rules.reduce((largest, item) => Math.max(largest, item.sortOrder), 0) + 1,
        createdAt: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
      };
      rules.push(rule);
      return structuredClone(rule);
    },
    delete_rule: (args) => {
      const index = rules.findIndex((rule) => rule.id === args.id);
      if (index >= 0) rules.splice(index, 1);
      return null;
    },
    clear_rules: () => {
      rules.splice(0);
      return null;
    },
    list_dictionary: () => dictionaryInOrder().map((entry) => ({ ...entry })),
    add_dictionary_entry: (args) => {
      const reading = String(args.reading);
      const display = String(args.display);
      if (charCount(reading) > DICTIONARY_FIELD_CHARS) throw `読みは${DICTIONARY_FIELD_CHARS}文字以内で入力してください`;
      if (charCount(display) > DICTIONARY_FIELD_CHARS) throw `表記は${DICTIONARY_FIELD_CHARS}文字以内で入力してください`;
      return insertDictionaryEntry(reading, display);
    },
    delete_dictionary_entry: (args) => {
      removeDictionaryEntries((entry) => entry.id !== args.id);
      return null;
    },
    clear_dictionary: () => {
      dictionary.splice(0);
      return null;
    },
    import_dictionary_csv: (args) => importDictionaryCsv(String(args.csvContent), String(args.mode)),
    export_dictionary_csv: () =>
      "\uFEFFreading,display\n" +
      dictionaryInOrder()
        .map((entry) => `${csvField(entry.reading)},${csvField(entry.display)}\n`)
        .join(""),
    get_history: (args) => historyPage(null, Number(args.offset), Number(args.limit)),
    search_history: (args) => {
      const query = String(args.query);
      if (charCount(query) > HISTORY_QUERY_CHARS) throw `検索クエリは${HISTORY_QUERY_CHARS}文字以内で入力してください`;
      return historyPage(query, Number(args.offset), Number(args.limit));
    },
    delete_history_entry: (args) => {
      const index = history.findIndex((entry) => entry.id === args.id);
      if (index >= 0) history.splice(index, 1);
      return null;
    },
    // The user picked a place and the file was written.
    save_text_file: () => true,
    get_running_processes: () => [...(options.runningProcesses ?? [])],
    get_browser_window_titles: () => [...(options.browserWindowTitles ?? [])],
  };

  // The page's own window: operations change `windowState`; a move is announced like the shell does.
  function windowOperation(name: string, args: Record<string, unknown>): unknown {
    const failure = failures.get(`plugin:window|${name}`);
    if (failure !== undefined) throw failure;
    switch (name) {
      case "outer_position":
        return { x: windowState.x, y: windowState.y };
      case "scale_factor":
        return windowState.scale;
      case "set_size":
        windowState.width = Number(args.width);
        windowState.height = Number(args.height);
        return null;
      case "set_position":
        windowState.x = Number(args.x);
        windowState.y = Number(args.y);
        deliver("window-moved", { x: windowState.x, y: windowState.y });
        return null;
      case "start_dragging":
        windowState.dragging = true;
        return null;
      case "set_ignore_cursor_events":
        windowState.ignoreCursor = Boolean(args.ignore);
        return null;
      default:
        throw `plugin:window|${name} not allowed`;
    }
  }

  // Like the shell: only the addresses the window may open, and never with a program the page names.
  function openUrl(args: Record<string, unknown>): null {
    const failure = failures.get("plugin:opener|open_url");
    if (failure !== undefined) throw failure;
    const url = args.url;
    if (typeof url !== "string") throw "invalid args `url` for command `plugin:opener|open_url`: expected a string";
    if (!/^(mailto|tel):|^https?:\/\//.test(url)) throw `Not allowed to open url ${url}`;
    if (args.with !== undefined && args.with !== null) throw `Not allowed to open url ${url} with another program`;
    openedUrls.push(url);
    return null;
  }

  function answer(cmd: string, args: Record<string, unknown>): unknown {
    if (cmd === "plugin:event|emit") {
      deliver(String(args.event), args.payload);
      return null;
    }
    if (cmd.startsWith("plugin:window|")) return windowOperation(cmd.slice("plugin:window|".length), args);
    if (cmd === "plugin:opener|open_url") return openUrl(args);
    const required = fakeCoreCommands[cmd];
    if (!required) throw `Command ${cmd} not found`;
    for (const key of required) {
      if (!(key in args) || args[key] === undefined) {
        throw `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;
      }
    }
    const failure = failures.get(cmd);
    if (failure !== undefined) throw failure;
    const handler = handlers[cmd];
    if (!handler) throw `この機能はまだ利用できません: ${cmd}`;
    return handler(args);
  }

  function release(cmd: string): void {
    const queue = held.get(cmd) ?? [];
    held.delete(cmd);
    for (const settle of queue) settle();
  }

  const host: Host = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: structuredClone(args) });
      return new Promise((resolve, reject) => {
        const settle = () =>
          later(() => {
            try {
              resolve(answer(cmd, args));
            } catch (error) {
              reject(error);
            }
          });
        const queue = held.get(cmd);
        if (queue) queue.push(settle);
        else settle();
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      set.add(handler);
      return Promise.resolve(() => {
        listeners.get(event)?.delete(handler);
      });
    },
  };

  return {
    host,
    calls,
    state: { settings, categories, hotkeys, dictionary, history, apiKeys, downloadedModels, ollama, openedUrls, update },
    window: windowState,
    setRecordingState(state) {
      recordingState.value = state;
      deliver("recording-state-changed", state);
    },
    emit: deliver,
    fail(cmd, error) {
      if (error === null) failures.delete(cmd);
      else failures.set(cmd, error);
    },
    hold(cmd) {
      held.set(cmd, held.get(cmd) ?? []);
      return () => release(cmd);
    },
    release,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    progressDownload,
    completeDownload() {
      const running = download;
      if (!running) return;
      downloadedModels.add(running.modelId);
      progressDownload(100);
      download = null;
      deliver("model-download-complete", running.modelId);
      later(() => running.settle(null));
    },
    failDownload(detail) {
      const running = download;
      if (running) later(() => running.settle(modelError(detail)));
    },
  };
}

declare global {
  interface Window {
    __fakeCore?: FakeCore;
  }
}

// Puts the fake core where the shell's host object would be.
export function installFakeCore(target: Window, options: FakeCoreOptions = {}): FakeCore {
  const core = createFakeCore(options);
  target.__host = core.host;
  target.__fakeCore = core;
  return core;
}
