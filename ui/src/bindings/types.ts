// The records that cross the command boundary, as the core writes them: every field present (an
// optional one as null), camelCase keys except in AudioDevice and ShortcutStatus, enumerations as
// their variant strings.

/** マイクデバイス情報 */
export interface AudioDevice {
  name: string;
  is_default: boolean;
}

/** ホットキーバインディング変更レスポンス */
export interface BindingResponse {
  success: boolean;
  binding: HotkeyBinding | null;
  error: string | null;
}

/** カテゴリ別オーバーライド設定（null のフィールドはグローバル設定にフォールバックする） */
export interface CategoryOverrides {
  transcriptionMode: string | null;
  onlineModel: string | null;
  offlineModel: string | null;
  translationEnabled: boolean | null;
  translationMode: string | null;
  onlineTranslationModel: string | null;
  offlineTranslationModel: string | null;
  outputLanguage: string | null;
  icon: string | null;
}

/** モデルエンジン種別 */
export type EngineType = "whisper" | "parakeet" | "sense_voice";

/** プライマリ実装が失敗してフォールバックに落ちた場合の理由分類 */
export type FallbackReason = "permission_denied" | "api_failure" | "other";

/** フォーマットカテゴリ */
export interface FormatCategory {
  id: string;
  name: string;
  enabled: boolean;
  processPatterns: string[];
  browserKeywords: string[];
  formatPrompt: string;
  overrides: CategoryOverrides | null;
  sortOrder: number;
  createdAt: string;
}

/** GPU情報 */
export interface GpuInfo {
  available: boolean;
  name: string | null;
  vramMb: number | null;
}

/** 履歴エントリ */
export interface HistoryEntry {
  id: string;
  originalText: string;
  translatedText: string | null;
  outputText: string;
  transcriptionLanguage: string;
  outputLanguage: string | null;
  transcriptionMode: string;
  transcriptionModel: string;
  durationMs: number;
  createdAt: string;
}

/** 履歴ページ（ページネーション用） */
export interface HistoryPage {
  entries: HistoryEntry[];
  totalCount: number;
}

/** ホットキーバインディング（フロントエンド通信用） */
export interface HotkeyBinding {
  key: string;
  modifiers: string[];
}

/** モデル情報 */
export interface ModelInfo {
  id: string;
  name: string;
  filename: string;
  url: string;
  sizeMb: number;
  engineType: EngineType;
  isDirectory: boolean;
  isDownloaded: boolean;
  isDownloading: boolean;
}

/** モデルステータス */
export interface ModelStatus {
  loadedModelId: string | null;
  isLoaded: boolean;
  isLoading: boolean;
}

/** Ollamaステータス */
export interface OllamaStatus {
  binaryInstalled: boolean;
  serverRunning: boolean;
  modelAvailable: boolean;
  currentModel: string;
  formattingModelAvailable: boolean;
}

/** プロンプトルール（文字起こしルール） */
export interface PromptRule {
  id: string;
  content: string;
  sortOrder: number;
  createdAt: string;
}

/** 録音状態 */
export type RecordingState = "idle" | "recording" | "processing";

/** アプリケーション設定 */
export interface Settings {
  language: string;
  autoStart: boolean;
  autoUpdate: boolean;
  soundEffect: boolean;
  widgetDisplayPreset: string;
  widgetDisplayFrom: string;
  widgetDisplayTo: string;
  widgetCompactMode: boolean;
  widgetTheme: string;
  startMinimized: boolean;
  trayLeftClickAction: string;
  pasteMethod: string;
  clipboardHandling: string;
  autoSubmitKey: string | null;
  trayMenuSettings: boolean;
  trayMenuHistory: boolean;
  trayMenuTranslation: boolean;
  trayMenuMicrophone: boolean;
  trayMenuRealtime: boolean;
  trayMenuSilence: boolean;
  trayMenuOffline: boolean;
  widgetMenuSettings: boolean;
  widgetMenuHistory: boolean;
  widgetMenuTranslation: boolean;
  widgetMenuMicrophone: boolean;
  widgetMenuRealtime: boolean;
  widgetMenuSilence: boolean;
  widgetMenuOffline: boolean;
  microphoneDeviceId: string | null;
  toggleHotkeyKey: string;
  toggleHotkeyModifiers: string;
  pttHotkeyKey: string;
  pttHotkeyModifiers: string;
  realtimeTranscription: boolean;
  silenceAutoStop: boolean;
  silenceThresholdSec: number;
  transcriptionMode: string;
  onlineModel: string;
  offlineModel: string;
  transcriptionLanguage: string;
  outputRulesEnabled: boolean;
  outputRulesMode: string;
  outputRulesModel: string;
  offlineOutputRulesModel: string;
  translationEnabled: boolean;
  translationMode: string;
  onlineTranslationModel: string;
  offlineTranslationModel: string;
  outputLanguage: string;
  translationPrompts: string;
}

/** ショートカット初期化結果の状態 */
export interface ShortcutStatus {
  /** "keyhook" | "global_shortcut" | "none" */
  implementation: string;
  ptt_supported: boolean;
  fallback_reason: FallbackReason | null;
  /** ids of the bindings ("toggle", "ptt") whose key combination another program holds */
  unavailable_bindings: string[];
}

/** ユーザー辞書エントリ */
export interface UserDictionaryEntry {
  id: string;
  reading: string;
  display: string;
  createdAt: string;
}
