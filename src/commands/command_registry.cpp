/*
 * Declares the command table that the handlers and the decoder follow. Each entry gives a
 * command's name, sync/async mode, doc text, arguments with their wire types, managed-state
 * parameters, app-handle flag, and result kind and type. The local Entry builder gathers one
 * CommandEntry through chained calls and hands it out when a result kind is chosen. Record types
 * are named through TypeCollection::reach, which yields their WireType. CommandRegistry builds the
 * types and then the commands, find looks a command up by name, and registry_to_json writes both
 * lists as one JSON document.
 */
#include "commands/command_registry.h"

#include "commands/record_types.h"

namespace tamberly::commands {
namespace {

// Short local aliases so each table row reads as its wire types; text_list is a list whose
// elements are text.
WireType text() {
  return WireType::text();
}
WireType boolean() {
  return WireType::boolean();
}
WireType u64() {
  return WireType::u64();
}
WireType text_list() {
  return WireType::list(WireType::text());
}

// One entry of the command table, written as the table reads.
class Entry {
 public:
  // Every entry starts with no arguments or states and no app handle; the chained calls then add
  // to it.
  Entry(std::string name, CommandMode mode, std::string docs) {
    entry_.name = std::move(name);
    entry_.mode = mode;
    entry_.docs = std::move(docs);
  }
  Entry& arg(std::string name, WireType type) {
    // Arguments are kept in call order, and that order is the declaration order decode_arguments
    // reads them in.
    entry_.arguments.push_back({std::move(name), std::move(type)});
    return *this;
  }
  Entry& state(std::string name, std::string type) {
    // The name is the handler's parameter name ("db", "state"); the type is only a type name
    // string, written into registry_to_json.
    entry_.states.push_back({std::move(name), std::move(type)});
    return *this;
  }
  Entry& app() {
    // Only sets a flag, which registry_to_json writes out as "app".
    entry_.takes_app_handle = true;
    return *this;
  }
  // Shorthand for the most common state parameter, named "db" with type "Database".
  Entry& db() { return state("db", "Database"); }
  // returns(): the command answers a value or an error text. bare(): a value with no error path.
  // nothing(): no value, typed as unit.
  CommandEntry returns(WireType type) { return finish(ResultKind::ValueOrError, std::move(type)); }
  CommandEntry bare(WireType type) { return finish(ResultKind::BareValue, std::move(type)); }
  CommandEntry nothing() { return finish(ResultKind::None, WireType::unit()); }

 private:
  CommandEntry finish(ResultKind kind, WireType type) {
    entry_.result_kind = kind;
    entry_.result_type = std::move(type);
    // The entry is moved out, so each Entry must end with exactly one of returns, bare or nothing.
    // A second call would hand out a moved-from entry.
    return std::move(entry_);
  }
  CommandEntry entry_;
};

constexpr CommandMode kSync = CommandMode::Sync;
constexpr CommandMode kAsync = CommandMode::Async;

}  // namespace

// Commands are kept in insertion order, which is also their order in registry_to_json. find
// returns the first match, so a repeated name would resolve to its earlier entry.
std::vector<CommandEntry> build_command_registry(TypeCollection& types) {
  std::vector<CommandEntry> commands;
  const auto add = [&commands](CommandEntry entry) { commands.push_back(std::move(entry)); };

  add(Entry("get_app_version", kSync,
            "アプリケーションのバージョンを取得する\n\nアプリケーション設定のバージョンを返す。")
          .returns(text()));
  // types.reach names a record type for the result; here the result is a list of that record.
  add(Entry("list_audio_devices", kAsync, "マイクデバイスの一覧を取得する")
          .returns(WireType::list(types.reach("AudioDevice"))));
  add(Entry("get_recording_state", kAsync, "現在の録音状態を取得する")
          .state("state", "AppState")
          .returns(types.reach("RecordingState")));
  add(Entry("get_settings", kAsync, "全設定を取得する").db().returns(types.reach("Settings")));
  // Declares the app handle and the "db" state, then key and value in that order; the handler
  // builds UpdateSettingArgs in the same order.
  add(Entry("update_setting", kAsync, "個別の設定値を更新する")
          .app()
          .db()
          .arg("key", text())
          .arg("value", text())
          .returns(WireType::unit()));
  add(Entry("validate_api_key", kAsync,
            "OpenAI APIキーを検証する\n\n軽量なAPIリクエスト（モデル一覧の取得）でキーが有効か確認する。")
          .arg("key", text())
          .returns(boolean()));
  add(Entry("set_api_key", kSync, "OpenAI APIキーを保存する").arg("key", text()).returns(WireType::unit()));
  // bare(boolean()) matches the handler, which answers a JSON boolean directly and has no error
  // branch.
  add(Entry("get_api_key_exists", kSync, "OpenAI APIキーが設定されているか確認する").bare(boolean()));
  add(Entry("get_api_key", kSync,
            "OpenAI APIキーのマスク済み文字列を取得する（表示用）\n\n"
            "平文のキーはコマンド境界を越えない。表示用にマスクした形だけを返す。")
          .returns(text()));
  add(Entry("delete_api_key", kSync, "OpenAI APIキーを削除する").returns(WireType::unit()));
  add(Entry("validate_gemini_api_key", kAsync, "Gemini APIキーを検証する").arg("key", text()).returns(boolean()));
  add(Entry("set_gemini_api_key", kSync, "Gemini APIキーを保存する").arg("key", text()).returns(WireType::unit()));
  add(Entry("get_gemini_api_key_exists", kSync, "Gemini APIキーが設定されているか確認する").bare(boolean()));
  add(Entry("get_gemini_api_key", kSync, "Gemini APIキーのマスク済み文字列を取得する（表示用）").returns(text()));
  add(Entry("delete_gemini_api_key", kSync, "Gemini APIキーを削除する").returns(WireType::unit()));
  // Declares a `language` argument, so a payload without a text `language` member fails to decode
  // even though the result kind is none.
  add(Entry("update_tray_language", kSync, "トレイメニューの言語を更新する").app().arg("language", text()).nothing());
  add(Entry("rebuild_tray_menu", kSync,
            "トレイメニューを再構築する\n\n設定画面で tray_menu_* キーや機能トグルを変更した後に呼ばれる。")
          .nothing());
  add(Entry("set_auto_start", kAsync,
            "自動起動設定を変更する\n\n設定の保存に加えて、OS の自動起動登録もその場で追加・削除する。")
          .app()
          .db()
          .arg("enabled", boolean())
          .returns(WireType::unit()));
  add(Entry("toggle_recording", kAsync,
            "録音のトグル（ウィジェットからの操作用）\n\n現在の録音状態に応じて録音を開始または停止する。")
          .state("state", "AppState")
          .returns(WireType::unit()));
  add(Entry("show_widget_context_menu", kAsync,
            "ウィジェットのコンテキストメニューを表示する\n\n"
            "ネイティブのポップアップメニューなので、ウィジェットウィンドウの大きさに縛られない。")
          .state("state", "AppState")
          .returns(WireType::unit()));
  // Both coordinates are i32, matching the handler's get<std::int32_t> calls.
  add(Entry("save_widget_position", kSync, "ウィジェット位置を保存する")
          .app()
          .arg("x", WireType::i32())
          .arg("y", WireType::i32())
          .nothing());
  add(Entry("set_widget_visible", kSync, "ウィジェットの表示/非表示を切り替える")
          .app()
          .arg("visible", boolean())
          .nothing());
  add(Entry("list_models", kAsync, "モデル一覧を取得する")
          .state("model_manager", "ModelManager")
          .returns(WireType::list(types.reach("ModelInfo"))));
  add(Entry("download_model", kAsync, "モデルをダウンロードする")
          .state("model_manager", "ModelManager")
          .arg("model_id", text())
          .returns(WireType::unit()));
  add(Entry("cancel_model_download", kAsync, "モデルダウンロードをキャンセルする")
          .state("model_manager", "ModelManager")
          .returns(WireType::unit()));
  add(Entry("delete_model", kAsync, "モデルを削除する")
          .state("model_manager", "ModelManager")
          .arg("model_id", text())
          .returns(WireType::unit()));
  add(Entry("detect_gpu", kSync, "GPU情報を取得する").returns(types.reach("GpuInfo")));
  add(Entry("get_model_status", kSync, "オフラインエンジンのモデルステータスを取得する")
          .state("offline_engine", "OfflineTranscriptionEngine")
          .returns(types.reach("ModelStatus")));
  // offset and limit are u64, so the decoder refuses negative values before the handler runs.
  add(Entry("get_history", kAsync, "履歴一覧を取得する（ページネーション）")
          .db()
          .arg("offset", u64())
          .arg("limit", u64())
          .returns(types.reach("HistoryPage")));
  add(Entry("search_history", kAsync, "履歴を検索する")
          .db()
          .arg("query", text())
          .arg("offset", u64())
          .arg("limit", u64())
          .returns(types.reach("HistoryPage")));
  add(Entry("delete_history_entry", kAsync, "履歴エントリを削除する").db().arg("id", text()).returns(WireType::unit()));
  // Declares only the app handle; the handler fetches the Database and the Ollama manager itself.
  add(Entry("ollama_get_status", kAsync, "Ollamaのステータスを取得する").app().returns(types.reach("OllamaStatus")));
  add(Entry("ollama_download_binary", kAsync,
            "Ollamaバイナリをダウンロードする\n\n"
            "ダウンロード後は、オフライン翻訳・オフライン整形の設定に関係なく常にサーバーを起動する。\n"
            "ユーザーが明示的に要求した操作のため。不要な場合はトレイ・ウィジェット・設定画面の経路で停止される。")
          .returns(WireType::unit()));
  add(Entry("ollama_pull_model", kAsync, "Ollamaモデルをpullする")
          .app()
          .arg("model_name", text())
          .returns(WireType::unit()));
  add(Entry("ollama_cancel_operation", kAsync, "Ollama操作をキャンセルする").returns(WireType::unit()));
  add(Entry("list_dictionary", kAsync, "辞書エントリ一覧を取得する")
          .db()
          .returns(WireType::list(types.reach("UserDictionaryEntry"))));
  add(Entry("add_dictionary_entry", kAsync, "辞書エントリを追加する")
          .db()
          .arg("reading", text())
          .arg("display", text())
          .returns(types.reach("UserDictionaryEntry")));
  add(Entry("delete_dictionary_entry", kAsync, "辞書エントリを削除する")
          .db()
          .arg("id", text())
          .returns(WireType::unit()));
  add(Entry("clear_dictionary", kAsync, "全辞書エントリを削除する").db().returns(WireType::unit()));
  add(Entry("import_dictionary_csv", kAsync,
            "CSVファイルから辞書をインポートする\n\n"
            "mode: \"overwrite\" は同じ読みのエントリを上書きし、\"skip\" はスキップする。")
          .db()
          .arg("csv_content", text())
          .arg("mode", text())
          .returns(WireType::list(types.reach("UserDictionaryEntry"))));
  add(Entry("export_dictionary_csv", kAsync, "辞書をCSV形式でエクスポートする").db().returns(text()));
  add(Entry("list_rules", kAsync, "ルール一覧を取得する").db().returns(WireType::list(types.reach("PromptRule"))));
  add(Entry("add_rule", kAsync, "ルールを追加する").db().arg("content", text()).returns(types.reach("PromptRule")));
  add(Entry("delete_rule", kAsync, "ルールを削除する").db().arg("id", text()).returns(WireType::unit()));
  add(Entry("clear_rules", kAsync, "全ルールを削除する").db().returns(WireType::unit()));
  add(Entry("list_format_categories", kAsync, "カテゴリ一覧を取得する")
          .db()
          .returns(WireType::list(types.reach("FormatCategory"))));
  // The two list arguments are text lists, matching get<std::vector<std::string>> in the handler.
  add(Entry("add_format_category", kAsync, "カテゴリを追加する")
          .db()
          .arg("name", text())
          .arg("process_patterns", text_list())
          .arg("browser_keywords", text_list())
          .arg("format_prompt", text())
          .returns(types.reach("FormatCategory")));
  // An argument may itself be a record type; the decoder then produces a models::FormatCategory.
  add(Entry("update_format_category", kAsync, "カテゴリを更新する")
          .db()
          .arg("category", types.reach("FormatCategory"))
          .returns(WireType::unit()));
  add(Entry("delete_format_category", kAsync, "カテゴリを削除する").db().arg("id", text()).returns(WireType::unit()));
  add(Entry("reorder_format_categories", kAsync, "カテゴリの並び順を更新する")
          .db()
          .arg("ordered_ids", text_list())
          .returns(WireType::unit()));
  add(Entry("get_running_processes", kSync, "現在実行中のプロセス名一覧を取得する").returns(text_list()));
  add(Entry("get_browser_window_titles", kSync, "ブラウザウィンドウのタイトル一覧を取得する").returns(text_list()));
  add(Entry("save_text_file", kAsync, "ファイル保存ダイアログを表示し、テキストをファイルに保存する")
          .arg("default_name", text())
          .arg("content", text())
          .arg("filter_name", text())
          .arg("filter_extensions", text_list())
          .returns(boolean()));
  add(Entry("get_license_text", kSync, "バイナリ埋め込みの LICENSE（EULA）本文を返す").returns(text()));
  add(Entry("get_third_party_licenses", kSync, "バイナリ埋め込みの THIRD_PARTY_LICENSES.md 本文を返す")
          .returns(text()));
  // The result is a map whose values are HotkeyBinding records.
  add(Entry("get_hotkey_bindings", kAsync, "現在のホットキーバインディングを取得する")
          .db()
          .returns(WireType::map_of(types.reach("HotkeyBinding"))));
  add(Entry("change_hotkey_binding", kAsync, "ホットキーバインディングを変更する")
          .db()
          .state("bindings", "ActiveHotkeys")
          .arg("id", text())
          .arg("key", text())
          .arg("modifiers", text_list())
          .returns(types.reach("BindingResponse")));
  add(Entry("reset_hotkey_binding", kAsync, "ホットキーバインディングをデフォルトに戻す")
          .db()
          .state("bindings", "ActiveHotkeys")
          .arg("id", text())
          .returns(types.reach("BindingResponse")));
  // Declared sync and taking only the live bindings, with no Database parameter.
  add(Entry("suspend_hotkey_binding", kSync,
            "ホットキーバインディングを一時無効化する（キーレコーダー編集中の誤発火防止）")
          .state("bindings", "ActiveHotkeys")
          .arg("id", text())
          .returns(WireType::unit()));
  add(Entry("resume_hotkey_binding", kSync, "一時無効化したホットキーバインディングを再登録する")
          .state("bindings", "ActiveHotkeys")
          .arg("id", text())
          .returns(WireType::unit()));
  add(Entry("get_shortcut_status", kSync,
            "起動時に確定したショートカット実装の状態を取得する。\n\n"
            "PTT が使えない場合に警告バナーを出すかどうかを UI が判断するために使う。\n"
            "値は実行中に変わらないので、UI は一度取得して保持してよい。")
          .state("status", "ShortcutStatus")
          .returns(types.reach("ShortcutStatus")));
  add(Entry("open_accessibility_settings", kSync,
            "アクセシビリティ設定画面を開く\n\n"
            "イベントタップ (CGEventTap) が権限不足で開始できなかったときの警告バナーから呼ばれる。\n"
            "それ以外のシステムでは何もせず成功を返す。")
          .returns(WireType::unit()));
  add(Entry("is_cursor_over_widget_bar", kSync,
            "カーソルがウィジェットバー領域の上にあるか判定する。\n\n"
            "コンパクトモードのクリック透過に使う。中央の 100 × 6 論理ピクセルのバーに余白を加えた範囲で判定する。")
          .bare(boolean()));
  // Uses the parameter name "state", the same name AppState has elsewhere; the handler tells them
  // apart by looking up the type.
  add(Entry("apply_update", kAsync, "ダウンロード済みアップデートを適用する（ユーザー確認後に呼び出す）")
          .state("state", "PendingUpdateSlot")
          .returns(WireType::unit()));
  return commands;
}

// commands_ is built from types_, which relies on types_ being declared, and so initialized,
// before commands_.
CommandRegistry::CommandRegistry() : types_(&define_record_type), commands_(build_command_registry(types_)) {}

// A linear scan over the vector; nullptr for an unknown name.
const CommandEntry* CommandRegistry::find(std::string_view name) const {
  for (const auto& entry : commands_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// A command's binding name is the wire_key form of its name, the same conversion used for argument
// and state keys.
std::string binding_name(std::string_view command_name) {
  return wire_key(command_name);
}

// Every enumerator has its own case. The trailing return covers a value outside the enumeration.
std::string_view result_kind_name(ResultKind kind) {
  switch (kind) {
    case ResultKind::ValueOrError: return "value_or_error";
    case ResultKind::BareValue: return "bare_value";
    case ResultKind::None: return "none";
  }
  return "none";
}

std::string_view command_mode_name(CommandMode mode) {
  // Any mode other than Sync is reported as "async".
  return mode == CommandMode::Sync ? "sync" : "async";
}

// The output is {"commands": [...], "types": [...]}. ordered_json keeps insertion order, so each
// command's members always come in the order name, binding, arguments, states, app, result, mode,
// docs.
nlohmann::ordered_json registry_to_json(const CommandRegistry& registry) {
  nlohmann::ordered_json json;
  auto commands = nlohmann::ordered_json::array();
  for (const auto& entry : registry.commands()) {
    nlohmann::ordered_json command;
    command["name"] = entry.name;
    command["binding"] = binding_name(entry.name);
    auto arguments = nlohmann::ordered_json::array();
    for (const auto& argument : entry.arguments) {
      nlohmann::ordered_json item;
      item["name"] = argument.name;
      item["key"] = argument.key();
      // The WireType is stored through its own JSON conversion, and the same holds for result_type
      // below.
      item["type"] = argument.type;
      arguments.push_back(std::move(item));
    }
    command["arguments"] = std::move(arguments);
    auto states = nlohmann::ordered_json::array();
    for (const auto& state : entry.states) {
      nlohmann::ordered_json item;
      item["name"] = state.name;
      item["key"] = state.key();
      item["type"] = state.type;
      states.push_back(std::move(item));
    }
    command["states"] = std::move(states);
    command["app"] = entry.takes_app_handle;
    nlohmann::ordered_json result;
    result["kind"] = result_kind_name(entry.result_kind);
    result["type"] = entry.result_type;
    command["result"] = std::move(result);
    command["mode"] = command_mode_name(entry.mode);
    command["docs"] = entry.docs;
    commands.push_back(std::move(command));
  }
  json["commands"] = std::move(commands);
  auto types = nlohmann::ordered_json::array();
  // Each record type reached while building the commands is written out through its JSON
  // conversion, in the order types().types() lists them.
  for (const RecordType* type : registry.types().types()) types.push_back(*type);
  json["types"] = std::move(types);
  return json;
}

}  // namespace tamberly::commands
