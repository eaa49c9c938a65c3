/*
 * Declares the wire shape of each record type the commands exchange, as a name-keyed table of
 * builders that the type collection calls through define_record_type. A builder gives a name,
 * source module, doc text and either ordered fields or enumeration variants. Builders whose fields
 * name another record call types.reach, so that type enters the collection first and the field
 * carries only a reference. The Settings record is derived from the settings model's own field
 * table, so a new setting appears here without an edit.
 */
#include "commands/record_types.h"

#include "models/settings.h"

#include <functional>
#include <map>

namespace tamberly::commands {
namespace {

// Shorthands for the wire types the table uses most: optional_text is a nullable string and
// text_list an array of strings.
WireType text() {
  return WireType::text();
}
WireType boolean() {
  return WireType::boolean();
}
WireType optional_text() {
  return WireType::optional(WireType::text());
}
WireType text_list() {
  return WireType::list(WireType::text());
}

// Fields keep the given order, which is the order to_json writes them; variants stay empty, so
// is_enumeration() is false.
RecordType record(std::string name, std::string module, std::string doc, std::vector<RecordField> fields) {
  RecordType type;
  type.name = std::move(name);
  type.module = std::move(module);
  type.doc = std::move(doc);
  type.fields = std::move(fields);
  return type;
}

// Only the variants make is_enumeration() true, so an enumeration given no variants would be
// written as a record with no fields.
RecordType enumeration(std::string name, std::string module, std::string doc, std::vector<EnumVariant> variants) {
  RecordType type;
  type.name = std::move(name);
  type.module = std::move(module);
  type.doc = std::move(doc);
  type.variants = std::move(variants);
  return type;
}

// A Flag crosses as a boolean, an UnsignedInt as a u32 and OptionalText as a nullable string; Text
// and ListText both cross as plain text.
WireType setting_wire_type(models::SettingType type) {
  switch (type) {
    case models::SettingType::Text: return text();
    case models::SettingType::Flag: return boolean();
    case models::SettingType::OptionalText: return optional_text();
    case models::SettingType::ListText: return text();
    case models::SettingType::UnsignedInt: return WireType::u32();
  }
  // Reached only for a value outside the five enumerators the switch names; it keeps the function
  // from ending without a return.
  return text();
}

// Fields follow models::setting_fields() in its order, each keyed by its wire_name with no doc
// text; nothing here calls reach, so the builder ignores the collection.
RecordType settings_record() {
  std::vector<RecordField> fields;
  for (const auto& field : models::setting_fields()) {
    fields.push_back({std::string(field.wire_name), setting_wire_type(field.type), ""});
  }
  return record("Settings", "src/models/settings", "アプリケーション設定", std::move(fields));
}

using Definer = std::function<RecordType(TypeCollection&)>;

// A function-local static, built once on the first call, whose initialisation the language makes
// thread-safe; the string_view keys point at string literals that live for the whole program. Each
// builder runs anew on every lookup.
const std::map<std::string_view, Definer>& definers() {
  static const std::map<std::string_view, Definer> table = {
      {"AudioDevice",
       [](TypeCollection&) {
         return record("AudioDevice", "src/models/audio", "マイクデバイス情報",
                       {{"name", text(), "デバイス名"}, {"is_default", boolean(), "デフォルトデバイスかどうか"}});
       }},
      {"BindingResponse",
       [](TypeCollection& types) {
         // reach stores a type only after its builder returns, so HotkeyBinding enters the
         // collection before BindingResponse does; the optional wrapper lets binding be null.
         return record("BindingResponse", "src/models/settings", "ホットキーバインディング変更レスポンス",
                       {{"success", boolean(), ""},
                        {"binding", WireType::optional(types.reach("HotkeyBinding")), ""},
                        {"error", optional_text(), ""}});
       }},
      {"CategoryOverrides",
       [](TypeCollection&) {
         // Every field is nullable, and null means the category falls back to the global setting;
         // the keys are camelCase, unlike AudioDevice's snake_case is_default.
         return record("CategoryOverrides", "src/models/format_category",
                       "カテゴリ別オーバーライド設定\n\nNone のフィールドはグローバル設定にフォールバックする。",
                       {{"transcriptionMode", optional_text(), ""},
                        {"onlineModel", optional_text(), ""},
                        {"offlineModel", optional_text(), ""},
                        {"translationEnabled", WireType::optional(boolean()), ""},
                        {"translationMode", optional_text(), ""},
                        {"onlineTranslationModel", optional_text(), ""},
                        {"offlineTranslationModel", optional_text(), ""},
                        {"outputLanguage", optional_text(), ""},
                        {"icon", optional_text(), ""}});
       }},
      {"EngineType",
       [](TypeCollection&) {
         // In each variant the first string is the JSON value on the wire and the second its doc
         // text.
         return enumeration("EngineType", "src/models/model", "モデルエンジン種別",
                            {{"whisper", "whisper.cpp (ggml形式、GPU加速対応)"},
                             {"parakeet", "Parakeet V3 (ONNX形式、CPU最適化、INT8量子化)"},
                             {"sense_voice", "SenseVoice-Small (ONNX形式、非自己回帰型、超低遅延、5言語対応)"}});
       }},
      {"FallbackReason",
       [](TypeCollection&) {
         return enumeration(
             "FallbackReason", "src/shortcut/mod",
             "プライマリ実装が失敗してフォールバックに落ちた場合の理由分類。\n\n"
             "権限付与を促すべきか、単なる API 失敗としてユーザーに見せずに済ませるかを UI が判断するために使う。",
             {{"permission_denied", "アクセシビリティ権限がないためイベントタップ (CGEventTap) を開始できなかった"},
              {"api_failure", "イベントタップまたはキーボードフック自体の API 呼び出しが失敗した（OS 障害など）"},
              {"other", "初期化タイムアウト等、その他の理由"}});
       }},
      {"FormatCategory",
       [](TypeCollection& types) {
         // overrides reaches CategoryOverrides, which enters first and may be null; sortOrder is a
         // signed 32-bit integer, while sizes and counts elsewhere in the table are u64.
         return record(
             "FormatCategory", "src/models/format_category",
             "フォーマットカテゴリ\n\nアクティブなアプリケーションに応じて選ばれる出力フォーマットのカテゴリ定義。",
             {{"id", text(), ""},
              {"name", text(), ""},
              {"enabled", boolean(), ""},
              {"processPatterns", text_list(), ""},
              {"browserKeywords", text_list(), ""},
              {"formatPrompt", text(), ""},
              {"overrides", WireType::optional(types.reach("CategoryOverrides")), ""},
              {"sortOrder", WireType::i32(), ""},
              {"createdAt", text(), ""}});
       }},
      {"GpuInfo",
       [](TypeCollection&) {
         return record("GpuInfo", "src/models/model", "GPU情報",
                       {{"available", boolean(), "GPU利用可能か"},
                        {"name", optional_text(), "GPU名 (例: \"NVIDIA GeForce RTX 3060\")"},
                        {"vramMb", WireType::optional(WireType::u64()), "VRAM容量 (MB)"}});
       }},
      {"HistoryEntry",
       [](TypeCollection&) {
         return record("HistoryEntry", "src/models/history", "履歴エントリ",
                       {{"id", text(), "UUID v4"},
                        {"originalText", text(), "文字起こし原文"},
                        {"translatedText", optional_text(), "翻訳結果（翻訳無効時はnull）"},
                        {"outputText", text(), "最終出力テキスト"},
                        {"transcriptionLanguage", text(), "文字起こし言語コード"},
                        {"outputLanguage", optional_text(), "出力言語コード（翻訳無効時はnull）"},
                        {"transcriptionMode", text(), "処理モード: \"online\" | \"offline\""},
                        {"transcriptionModel", text(), "使用したモデル名"},
                        {"durationMs", WireType::u64(), "録音時間（ミリ秒）"},
                        {"createdAt", text(), "作成日時 (ISO 8601)"}});
       }},
      {"HistoryPage",
       [](TypeCollection& types) {
         // entries lists HistoryEntry references, which enters HistoryEntry on first reach;
         // totalCount is carried apart from the list's length.
         return record("HistoryPage", "src/models/history", "履歴ページ（ページネーション用）",
                       {{"entries", WireType::list(types.reach("HistoryEntry")), "履歴エントリのリスト"},
                        {"totalCount", WireType::u64(), "総件数"}});
       }},
      {"HotkeyBinding",
       [](TypeCollection&) {
         return record("HotkeyBinding", "src/models/settings", "ホットキーバインディング（フロントエンド通信用）",
                       {{"key", text(), ""}, {"modifiers", text_list(), ""}});
       }},
      {"ModelInfo",
       [](TypeCollection& types) {
         // engineType is the EngineType enumeration itself and not optional, so every model
         // crosses with one of its three variant strings.
         return record("ModelInfo", "src/models/model", "モデル情報",
                       {{"id", text(), "モデルID (例: \"whisper-small\", \"parakeet-v3\")"},
                        {"name", text(), "表示名 (例: \"Whisper Small\")"},
                        {"filename", text(), "ファイル名 (例: \"ggml-small.bin\")"},
                        {"url", text(), "ダウンロードURL"},
                        {"sizeMb", WireType::u64(), "ファイルサイズ (MB)"},
                        {"engineType", types.reach("EngineType"), "エンジン種別"},
                        {"isDirectory", boolean(), "tar.gz展開が必要か（Parakeetモデル用）"},
                        {"isDownloaded", boolean(), "ダウンロード済みか"},
                        {"isDownloading", boolean(), "ダウンロード中か"}});
       }},
      {"ModelStatus",
       [](TypeCollection&) {
         return record("ModelStatus", "src/models/model", "モデルステータス",
                       {{"loadedModelId", optional_text(), "現在ロード中のモデルID"},
                        {"isLoaded", boolean(), "モデルがロード済みか"},
                        {"isLoading", boolean(), "モデルがロード中か"}});
       }},
      {"OllamaStatus",
       [](TypeCollection&) {
         return record("OllamaStatus", "src/services/ollama_manager", "Ollamaステータス",
                       {{"binaryInstalled", boolean(), ""},
                        {"serverRunning", boolean(), ""},
                        {"modelAvailable", boolean(), ""},
                        {"currentModel", text(), ""},
                        {"formattingModelAvailable", boolean(), ""}});
       }},
      {"PromptRule",
       [](TypeCollection&) {
         return record("PromptRule", "src/models/rules", "プロンプトルール（文字起こしルール）",
                       {{"id", text(), "UUID v4"},
                        {"content", text(), "ルール内容（自然言語）"},
                        {"sortOrder", WireType::i32(), "適用順序"},
                        {"createdAt", text(), "作成日時 (ISO 8601)"}});
       }},
      {"RecordingState",
       [](TypeCollection&) {
         return enumeration("RecordingState", "src/models/audio", "録音状態",
                            {{"idle", "待機中"}, {"recording", "録音中"}, {"processing", "文字起こし処理中"}});
       }},
      {"Settings", [](TypeCollection&) { return settings_record(); }},
      {"ShortcutStatus",
       [](TypeCollection& types) {
         // fallback_reason is an optional reference to FallbackReason and is null on success;
         // unavailable_bindings is a plain list of strings.
         return record("ShortcutStatus", "src/shortcut/mod",
                       "ショートカット初期化結果の状態。\n\n"
                       "起動時に一度だけ確定し managed state として保持する。UI は get_shortcut_status で取得し、"
                       "PTT が使えない場合の警告バナー表示を判断する。",
                       {{"implementation", text(), "使用中の実装名 (\"keyhook\" | \"global_shortcut\" | \"none\")"},
                        {"ptt_supported", boolean(),
                         "PTT (push-to-talk) がこの実装で使用可能か。\nfalse の場合、トグルホットキーのみ動作することを"
                         "ユーザーに伝える。"},
                        {"fallback_reason", WireType::optional(types.reach("FallbackReason")),
                         "プライマリ実装が失敗した場合の理由（成功時は None）"},
                        {"unavailable_bindings", text_list(),
                         "他のプログラムがキーの組み合わせを押さえているため動作しないバインディングのID"}});
       }},
      {"UserDictionaryEntry",
       [](TypeCollection&) {
         return record("UserDictionaryEntry", "src/models/dictionary", "ユーザー辞書エントリ",
                       {{"id", text(), "UUID v4"},
                        {"reading", text(), "読み（音声認識される形）"},
                        {"display", text(), "正しい表記"},
                        {"createdAt", text(), "作成日時 (ISO 8601)"}});
       }},
  };
  return table;
}

}  // namespace

// Runs the named builder against the caller's collection. Names are compared exactly, so
// "audioDevice" is unknown and answers nullopt, which TypeCollection::reach turns into
// std::logic_error.
std::optional<RecordType> define_record_type(std::string_view name, TypeCollection& types) {
  const auto found = definers().find(name);
  if (found == definers().end()) return std::nullopt;
  return found->second(types);
}

}  // namespace tamberly::commands
