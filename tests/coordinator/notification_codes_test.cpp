// The notification codes of a failed dictation: their texts in both languages and how an error text
// is classified by its beginning.
#include "coordinator/notification_codes.h"
#include "coordinator/failure_notification.h"
#include "core/app_error.h"

#include <gtest/gtest.h>

namespace tamberly::coordinator {
namespace {

using core::AppError;

// Each row pairs a code with its stable text identifier and its Japanese and English title and
// body. The inner loop tries lowercase "en", uppercase "JA", the region-tagged "ja-JP" and the
// empty string, and each must give the English text. So a language tag that only resembles
// Japanese, in case or region, still falls back to English.
TEST(Notification, EveryCodeHasItsTextTitleAndBodyInBothLanguages) {
  struct Case {
    NotificationCode code;
    std::string_view text, ja_title, ja_body, en_title, en_body;
  };
  const Case cases[] = {
      {NotificationCode::ApiError, "api_error", "APIエラー", "APIキーを確認してください", "API Error",
       "Please check your API key"},
      {NotificationCode::MicNotFound, "mic_not_found", "マイク未接続", "マイクが検出されません", "Mic Not Found",
       "No microphone detected"},
      {NotificationCode::ModelNotDownloaded, "model_not_downloaded", "モデル未ダウンロード",
       "設定画面からモデルをダウンロードしてください", "Model Not Downloaded", "Please download a model from settings"},
      {NotificationCode::NetworkError, "network_error", "ネットワークエラー", "インターネット接続を確認してください",
       "Network Error", "Please check your internet connection"},
      {NotificationCode::TranscriptionError, "transcription_error", "文字起こしエラー",
       "文字起こし処理でエラーが発生しました", "Transcription Error", "An error occurred during transcription"},
      {NotificationCode::OllamaTimeout, "ollama_timeout", "翻訳タイムアウト", "Ollamaサーバーが応答しません",
       "Translation Timeout", "Ollama server is not responding"},
      {NotificationCode::Unknown, "unknown", "エラー", "予期しないエラーが発生しました", "Error",
       "An unexpected error occurred"},
  };
  for (const auto& c : cases) {
    // Labels every failure inside the loop with the code's text, so a mismatch names the row it
    // came from.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(notification_code_text(c.code), c.text);
    EXPECT_EQ(notification_text(c.code, "ja").title, c.ja_title);
    EXPECT_EQ(notification_text(c.code, "ja").body, c.ja_body);
    // Only exactly "ja" is Japanese.
    for (std::string_view language : {"en", "JA", "ja-JP", ""}) {
      EXPECT_EQ(notification_text(c.code, language).title, c.en_title) << language;
      EXPECT_EQ(notification_text(c.code, language).body, c.en_body) << language;
    }
  }
}

// Most texts come from the AppError factories' message(), so the test follows the real wording,
// and the expected codes show how errors group. AudioStream counts as a missing mic. ModelLoad,
// ModelDownload and OllamaModel count as a model not downloaded. OllamaServer and an Ollama
// connection failure count as network errors. Translation counts as a transcription error.
// Clipboard stays Unknown. The size-limit answer maps to Unknown under the API prefix but to
// TranscriptionError under the translation prefix.
TEST(Notification, ErrorTextIsClassifiedByItsBeginning) {
  const std::pair<std::string, NotificationCode> cases[] = {
      {AppError::OllamaTranslationTimeout().message(), NotificationCode::OllamaTimeout},
      {AppError::ApiKeyNotSet().message(), NotificationCode::ApiError},
      {AppError::Api("401 Unauthorized").message(), NotificationCode::ApiError},
      // An answer over the size limit is no key problem.
      {"APIエラー: 応答が大きすぎます (上限 4 MiB)", NotificationCode::Unknown},
      {"翻訳エラー: 応答が大きすぎます (上限 4 MiB)", NotificationCode::TranscriptionError},
      {AppError::MicNotFound().message(), NotificationCode::MicNotFound},
      {AppError::AudioStream("busy").message(), NotificationCode::MicNotFound},
      {AppError::ModelNotDownloaded("whisper-tiny").message(), NotificationCode::ModelNotDownloaded},
      {AppError::ModelLoad("bad file").message(), NotificationCode::ModelNotDownloaded},
      {AppError::ModelDownload("404").message(), NotificationCode::ModelNotDownloaded},
      {AppError::Network("timeout").message(), NotificationCode::NetworkError},
      {"Ollama接続エラー: connection refused", NotificationCode::NetworkError},
      {AppError::OllamaServer("起動しません").message(), NotificationCode::NetworkError},
      {AppError::Transcription("x").message(), NotificationCode::TranscriptionError},
      {AppError::Translation("空の応答").message(), NotificationCode::TranscriptionError},
      {AppError::OllamaModel("gemma").message(), NotificationCode::ModelNotDownloaded},
      // Only the very beginning counts, byte for byte.
      {"", NotificationCode::Unknown},
      {" APIキーが未設定です", NotificationCode::Unknown},
      {"エラー: APIエラー: 401", NotificationCode::Unknown},
      {"APIエラー：全角コロン", NotificationCode::Unknown},
      {"apiエラー: 401", NotificationCode::Unknown},
      {"不明なモデルID: x", NotificationCode::Unknown},
      {AppError::Clipboard("x").message(), NotificationCode::Unknown},
  };
  // EXPECT rather than ASSERT, so every mismatching row is reported, each with its text.
  for (const auto& [text, code] : cases) EXPECT_EQ(classify_error_text(text), code) << text;
}

// Without an error text the body is the localized body alone. With one, the body gets two newlines
// and then the error text verbatim, which stays Japanese even though the language here is "en".
TEST(Notification, FailureNotificationAddsTheErrorTextAfterABlankLine) {
  const auto plain = failure_notification(NotificationCode::NetworkError, "en");
  EXPECT_EQ(plain.title, "Network Error");
  EXPECT_EQ(plain.body, "Please check your internet connection");
  const auto detailed = failure_notification(NotificationCode::NetworkError, "en", "ネットワークエラー: timeout");
  EXPECT_EQ(detailed.body, "Please check your internet connection\n\nネットワークエラー: timeout");
}

}  // namespace
}  // namespace tamberly::coordinator
