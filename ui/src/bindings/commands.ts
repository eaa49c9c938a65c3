// The typed command layer: one method per command of the core's registry, in the registry's order,
// named after the command in camelCase, taking the command's arguments in order and sending them
// under their camelCase keys. A test holds this file against the registry the build writes.
//
// Result kinds:
// - CommandResult (57 methods): a command error becomes { status: "error", error }; only a failure
//   of the call machinery itself (an Error of the page) is thrown.
// - bare value (getApiKeyExists, getGeminiApiKeyExists, isCursorOverWidgetBar): the value itself.
// - nothing (updateTrayLanguage, rebuildTrayMenu, saveWidgetPosition, setWidgetVisible).
// The bare-value and nothing methods let a rejection propagate.
import { invokeCommand } from "./host";
import type {
  AudioDevice,
  BindingResponse,
  FormatCategory,
  GpuInfo,
  HistoryPage,
  HotkeyBinding,
  ModelInfo,
  ModelStatus,
  OllamaStatus,
  PromptRule,
  RecordingState,
  Settings,
  ShortcutStatus,
  UserDictionaryEntry,
} from "./types";

export type * from "./types";

// The uniform outcome of a fallible command. `error` is the core's (or the shell's) error text.
export type CommandResult<T, E = string> = { status: "ok"; data: T } | { status: "error"; error: E };

type Args = Record<string, unknown>;

async function result<T>(name: string, args?: Args): Promise<CommandResult<T>> {
  try {
    return { status: "ok", data: await invokeCommand<T>(name, args) };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as string };
  }
}

function bare<T>(name: string, args?: Args): Promise<T> {
  return invokeCommand<T>(name, args);
}

async function nothing(name: string, args?: Args): Promise<void> {
  await invokeCommand<null>(name, args);
}

export const commands = {
  /** アプリケーションのバージョンを取得する */
  getAppVersion: () => result<string>("get_app_version"),
  /** マイクデバイスの一覧を取得する */
  listAudioDevices: () => result<AudioDevice[]>("list_audio_devices"),
  /** 現在の録音状態を取得する */
  getRecordingState: () => result<RecordingState>("get_recording_state"),
  /** 全設定を取得する */
  getSettings: () => result<Settings>("get_settings"),
  /** 個別の設定値を更新する（value は新しい値の JSON テキスト） */
  updateSetting: (key: string, value: string) => result<null>("update_setting", { key, value }),
  /** OpenAI APIキーを検証する */
  validateApiKey: (key: string) => result<boolean>("validate_api_key", { key }),
  /** OpenAI APIキーを保存する */
  setApiKey: (key: string) => result<null>("set_api_key", { key }),
  /** OpenAI APIキーが設定されているか確認する */
  getApiKeyExists: () => bare<boolean>("get_api_key_exists"),
  /** OpenAI APIキーのマスク済み文字列を取得する（表示用） */
  getApiKey: () => result<string>("get_api_key"),
  /** OpenAI APIキーを削除する */
  deleteApiKey: () => result<null>("delete_api_key"),
  /** Gemini APIキーを検証する */
  validateGeminiApiKey: (key: string) => result<boolean>("validate_gemini_api_key", { key }),
  /** Gemini APIキーを保存する */
  setGeminiApiKey: (key: string) => result<null>("set_gemini_api_key", { key }),
  /** Gemini APIキーが設定されているか確認する */
  getGeminiApiKeyExists: () => bare<boolean>("get_gemini_api_key_exists"),
  /** Gemini APIキーのマスク済み文字列を取得する（表示用） */
  getGeminiApiKey: () => result<string>("get_gemini_api_key"),
  /** Gemini APIキーを削除する */
  deleteGeminiApiKey: () => result<null>("delete_gemini_api_key"),
  /** トレイメニューの言語を更新する */
  updateTrayLanguage: (language: string) => nothing("update_tray_language", { language }),
  /** トレイメニューを再構築する */
  rebuildTrayMenu: () => nothing("rebuild_tray_menu"),
  /** 自動起動設定を変更する */
  setAutoStart: (enabled: boolean) => result<null>("set_auto_start", { enabled }),
  /** 録音のトグル（ウィジェットからの操作用） */
  toggleRecording: () => result<null>("toggle_recording"),
  /** ウィジェットのコンテキストメニューを表示する */
  showWidgetContextMenu: () => result<null>("show_widget_context_menu"),
  /** ウィジェット位置を保存する */
  saveWidgetPosition: (x: number, y: number) => nothing("save_widget_position", { x, y }),
  /** ウィジェットの表示/非表示を切り替える */
  setWidgetVisible: (visible: boolean) => nothing("set_widget_visible", { visible }),
  /** モデル一覧を取得する */
  listModels: () => result<ModelInfo[]>("list_models"),
  /** モデルをダウンロードする */
  downloadModel: (modelId: string) => result<null>("download_model", { modelId }),
  /** モデルダウンロードをキャンセルする */
  cancelModelDownload: () => result<null>("cancel_model_download"),
  /** モデルを削除する */
  deleteModel: (modelId: string) => result<null>("delete_model", { modelId }),
  /** GPU情報を取得する */
  detectGpu: () => result<GpuInfo>("detect_gpu"),
  /** オフラインエンジンのモデルステータスを取得する */
  getModelStatus: () => result<ModelStatus>("get_model_status"),
  /** 履歴一覧を取得する（ページネーション） */
  getHistory: (offset: number, limit: number) => result<HistoryPage>("get_history", { offset, limit }),
  /** 履歴を検索する */
  searchHistory: (query: string, offset: number, limit: number) =>
    result<HistoryPage>("search_history", { query, offset, limit }),
  /** 履歴エントリを削除する */
  deleteHistoryEntry: (id: string) => result<null>("delete_history_entry", { id }),
  /** Ollamaのステータスを取得する */
  ollamaGetStatus: () => result<OllamaStatus>("ollama_get_status"),
  /** Ollamaバイナリをダウンロードする */
  ollamaDownloadBinary: () => result<null>("ollama_download_binary"),
  /** Ollamaモデルをpullする */
  ollamaPullModel: (modelName: string) => result<null>("ollama_pull_model", { modelName }),
  /** Ollama操作をキャンセルする */
  ollamaCancelOperation: () => result<null>("ollama_cancel_operation"),
  /** 辞書エントリ一覧を取得する */
  listDictionary: () => result<UserDictionaryEntry[]>("list_dictionary"),
  /** 辞書エントリを追加する */
  addDictionaryEntry: (reading: string, display: string) =>
    result<UserDictionaryEntry>("add_dictionary_entry", { reading, display }),
  /** 辞書エントリを削除する */
  deleteDictionaryEntry: (id: string) => result<null>("delete_dictionary_entry", { id }),
  /** 全辞書エントリを削除する */
  clearDictionary: () => result<null>("clear_dictionary"),
  /** CSVファイルから辞書をインポートする（mode: "overwrite" または "skip"） */
  importDictionaryCsv: (csvContent: string, mode: string) =>
    result<UserDictionaryEntry[]>("import_dictionary_csv", { csvContent, mode }),
  /** 辞書をCSV形式でエクスポートする */
  exportDictionaryCsv: () => result<string>("export_dictionary_csv"),
  /** ルール一覧を取得する */
  listRules: () => result<PromptRule[]>("list_rules"),
  /** ルールを追加する */
  addRule: (content: string) => result<PromptRule>("add_rule", { content }),
  /** ルールを削除する */
  deleteRule: (id: string) => result<null>("delete_rule", { id }),
  /** 全ルールを削除する */
  clearRules: () => result<null>("clear_rules"),
  /** カテゴリ一覧を取得する */
  listFormatCategories: () => result<FormatCategory[]>("list_format_categories"),
  /** カテゴリを追加する */
  addFormatCategory: (name: string, processPatterns: string[], browserKeywords: string[], formatPrompt: string) =>
    result<FormatCategory>("add_format_category", { name, processPatterns, browserKeywords, formatPrompt }),
  /** カテゴリを更新する */
  updateFormatCategory: (category: FormatCategory) => result<null>("update_format_category", { category }),
  /** カテゴリを削除する */
  deleteFormatCategory: (id: string) => result<null>("delete_format_category", { id }),
  /** カテゴリの並び順を更新する */
  reorderFormatCategories: (orderedIds: string[]) => result<null>("reorder_format_categories", { orderedIds }),
  /** 現在実行中のプロセス名一覧を取得する */
  getRunningProcesses: () => result<string[]>("get_running_processes"),
  /** ブラウザウィンドウのタイトル一覧を取得する */
  getBrowserWindowTitles: () => result<string[]>("get_browser_window_titles"),
  /** ファイル保存ダイアログを表示し、テキストをファイルに保存する */
  saveTextFile: (defaultName: string, content: string, filterName: string, filterExtensions: string[]) =>
    result<boolean>("save_text_file", { defaultName, content, filterName, filterExtensions }),
  /** バイナリ埋め込みの LICENSE（EULA）本文を返す */
  getLicenseText: () => result<string>("get_license_text"),
  /** バイナリ埋め込みの THIRD_PARTY_LICENSES.md 本文を返す */
  getThirdPartyLicenses: () => result<string>("get_third_party_licenses"),
  /** 現在のホットキーバインディングを取得する */
  getHotkeyBindings: () => result<Partial<Record<string, HotkeyBinding>>>("get_hotkey_bindings"),
  /** ホットキーバインディングを変更する */
  changeHotkeyBinding: (id: string, key: string, modifiers: string[]) =>
    result<BindingResponse>("change_hotkey_binding", { id, key, modifiers }),
  /** ホットキーバインディングをデフォルトに戻す */
  resetHotkeyBinding: (id: string) => result<BindingResponse>("reset_hotkey_binding", { id }),
  /** ホットキーバインディングを一時無効化する（キーレコーダー編集中の誤発火防止） */
  suspendHotkeyBinding: (id: string) => result<null>("suspend_hotkey_binding", { id }),
  /** 一時無効化したホットキーバインディングを再登録する */
  resumeHotkeyBinding: (id: string) => result<null>("resume_hotkey_binding", { id }),
  /** 起動時に確定したショートカット実装の状態を取得する */
  getShortcutStatus: () => result<ShortcutStatus>("get_shortcut_status"),
  /** アクセシビリティ設定画面を開く（このシステムでは何もせず成功する） */
  openAccessibilitySettings: () => result<null>("open_accessibility_settings"),
  /** カーソルがウィジェットバー領域の上にあるか判定する */
  isCursorOverWidgetBar: () => bare<boolean>("is_cursor_over_widget_bar"),
  /** ダウンロード済みアップデートを適用する（ユーザー確認後に呼び出す） */
  applyUpdate: () => result<null>("apply_update"),
};

export type CommandBindings = typeof commands;

// ---- wrappers for callers that prefer exceptions to CommandResult ------------------------------

function unwrap<T>(outcome: CommandResult<T>): T {
  if (outcome.status === "error") throw new Error(String(outcome.error));
  return outcome.data;
}

export function fetchSettings(): Promise<CommandResult<Settings>> {
  return commands.getSettings();
}

export async function writeSetting(key: string, value: string): Promise<void> {
  unwrap(await commands.updateSetting(key, value));
}

export async function checkApiKey(key: string): Promise<boolean> {
  return unwrap(await commands.validateApiKey(key));
}

export async function storeApiKey(key: string): Promise<void> {
  unwrap(await commands.setApiKey(key));
}

export function apiKeyExists(): Promise<boolean> {
  return commands.getApiKeyExists();
}

export async function checkGeminiApiKey(key: string): Promise<boolean> {
  return unwrap(await commands.validateGeminiApiKey(key));
}

export async function storeGeminiApiKey(key: string): Promise<void> {
  unwrap(await commands.setGeminiApiKey(key));
}

export function geminiApiKeyExists(): Promise<boolean> {
  return commands.getGeminiApiKeyExists();
}

export async function fetchAudioDevices(): Promise<AudioDevice[]> {
  return unwrap(await commands.listAudioDevices());
}

// Opens an address in the system's browser (optionally with a given program).
export async function openUrl(url: string, withProgram?: string): Promise<void> {
  await invokeCommand("plugin:opener|open_url", { url, with: withProgram });
}
