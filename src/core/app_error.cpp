/*
 * Builds the Japanese display text of each AppError kind, appending the carried text after a
 * colon, or both texts joined by an arrow or an equals sign.
 */
#include "core/app_error.h"

namespace tamberly::core {

std::string AppError::message() const {
  // Every case returns, so adding a Kind means adding its case here, or its message falls through
  // to the empty text below.
  switch (kind_) {
    case Kind::MicNotFound: return "マイクが検出されません";
    case Kind::AudioStream: return "音声ストリームの開始に失敗しました: " + first_;
    case Kind::Resampling: return "リサンプリングエラー: " + first_;
    case Kind::HotkeyRegistration: return "ホットキーの登録に失敗しました: " + first_;
    // InvalidStateTransition("Idle", "Recording") reads "不正な状態遷移: Idle → Recording".
    case Kind::InvalidStateTransition: return "不正な状態遷移: " + first_ + " → " + second_;
    case Kind::NotRecording: return "録音が進行中ではありません";
    case Kind::AlreadyRecording: return "既に録音中です";
    case Kind::ApiKeyNotSet: return "APIキーが未設定です";
    case Kind::Api: return "APIエラー: " + first_;
    case Kind::Network: return "ネットワークエラー: " + first_;
    case Kind::Clipboard: return "クリップボードエラー: " + first_;
    case Kind::KeystrokeSimulation: return "キーストロークシミュレーションエラー: " + first_;
    case Kind::Database: return "データベースエラー: " + first_;
    // The setting's key comes first and its rejected value second.
    case Kind::InvalidSetting: return "設定値が不正です: " + first_ + " = " + second_;
    case Kind::ModelNotDownloaded: return "モデルがダウンロードされていません: " + first_;
    case Kind::ModelLoad: return "モデルのロードに失敗しました: " + first_;
    case Kind::ModelDownload: return "モデルのダウンロードに失敗しました: " + first_;
    case Kind::Transcription: return "文字起こしエラー: " + first_;
    case Kind::Translation: return "翻訳エラー: " + first_;
    case Kind::OllamaServer: return "Ollamaサーバーエラー: " + first_;
    case Kind::OllamaModel: return "Ollamaモデルエラー: " + first_;
    case Kind::OllamaTranslationTimeout: return "Ollama翻訳タイムアウト";
  }
  // Reached only for a kind_ outside the enumerators.
  return {};
}

}  // namespace tamberly::core
