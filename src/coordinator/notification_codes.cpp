/*
 * Maps failure codes to their wire names and to Japanese and English notification texts through
 * one table, and classifies a failed dictation's error text into a code by matching fixed leading
 * words against a second table. Both tables are scanned linearly; a code with no row falls back to
 * the last row, and text that matches no prefix falls back to Unknown.
 */
#include "coordinator/notification_codes.h"

#include "core/app_error.h"
#include "external/openai_client.h"

#include <array>
#include <string>
#include <utility>

namespace tamberly::coordinator {
namespace {

struct CodeTexts {
  NotificationCode code;
  std::string_view text;
  NotificationText ja;
  NotificationText en;
};

// One row per enum value; Unknown must stay last, since texts_of falls back to the last row.
constexpr std::array<CodeTexts, 7> kCodes = {{
    {NotificationCode::ApiError,
     "api_error",
     {"APIエラー", "APIキーを確認してください"},
     {"API Error", "Please check your API key"}},
    {NotificationCode::MicNotFound,
     "mic_not_found",
     {"マイク未接続", "マイクが検出されません"},
     {"Mic Not Found", "No microphone detected"}},
    {NotificationCode::ModelNotDownloaded,
     "model_not_downloaded",
     {"モデル未ダウンロード", "設定画面からモデルをダウンロードしてください"},
     {"Model Not Downloaded", "Please download a model from settings"}},
    {NotificationCode::NetworkError,
     "network_error",
     {"ネットワークエラー", "インターネット接続を確認してください"},
     {"Network Error", "Please check your internet connection"}},
    {NotificationCode::TranscriptionError,
     "transcription_error",
     {"文字起こしエラー", "文字起こし処理でエラーが発生しました"},
     {"Transcription Error", "An error occurred during transcription"}},
    {NotificationCode::OllamaTimeout,
     "ollama_timeout",
     {"翻訳タイムアウト", "Ollamaサーバーが応答しません"},
     {"Translation Timeout", "Ollama server is not responding"}},
    {NotificationCode::Unknown,
     "unknown",
     {"エラー", "予期しないエラーが発生しました"},
     {"Error", "An unexpected error occurred"}},
}};

// No prefix is a prefix of another, so the first match is the only one.
constexpr std::array<std::pair<std::string_view, NotificationCode>, 14> kErrorPrefixes = {{
    {"Ollama翻訳タイムアウト", NotificationCode::OllamaTimeout},
    {"APIキーが未設定です", NotificationCode::ApiError},
    {"APIエラー:", NotificationCode::ApiError},
    {"マイクが検出されません", NotificationCode::MicNotFound},
    {"音声ストリームの開始に失敗", NotificationCode::MicNotFound},
    {"モデルがダウンロードされていません", NotificationCode::ModelNotDownloaded},
    {"モデルのロードに失敗", NotificationCode::ModelNotDownloaded},
    {"モデルのダウンロードに失敗", NotificationCode::ModelNotDownloaded},
    {"ネットワークエラー:", NotificationCode::NetworkError},
    {"Ollama接続エラー:", NotificationCode::NetworkError},
    {"Ollamaサーバーエラー:", NotificationCode::NetworkError},
    {"文字起こしエラー:", NotificationCode::TranscriptionError},
    {"翻訳エラー:", NotificationCode::TranscriptionError},
    {"Ollamaモデルエラー:", NotificationCode::ModelNotDownloaded},
}};

// Linear search over the seven rows; a code with no row gets the Unknown row.
const CodeTexts& texts_of(NotificationCode code) {
  for (const auto& entry : kCodes)
    if (entry.code == code) return entry;
  return kCodes.back();
}

}  // namespace

std::string_view notification_code_text(NotificationCode code) {
  return texts_of(code).text;
}

NotificationText notification_text(NotificationCode code, std::string_view language) {
  const auto& entry = texts_of(code);
  // Any language other than exactly "ja", the empty text and "ja-JP" included, gets the English
  // texts.
  return language == "ja" ? entry.ja : entry.en;
}

NotificationCode classify_error_text(std::string_view error_text) {
  // An answer over the size limit comes as an API error, yet no key is at fault: it gets the
  // generic text.
  static const std::string oversize_answer =
      core::AppError::Api(std::string(external::ANSWER_TOO_LARGE_TEXT)).message();
  if (error_text.starts_with(oversize_answer)) return NotificationCode::Unknown;
  // The first matching prefix wins; for example "ネットワークエラー: timeout" gives NetworkError, while a
  // text starting "翻訳エラー:" counts as TranscriptionError.
  for (const auto& [prefix, code] : kErrorPrefixes)
    if (error_text.starts_with(prefix)) return code;
  return NotificationCode::Unknown;
}

}  // namespace tamberly::coordinator
