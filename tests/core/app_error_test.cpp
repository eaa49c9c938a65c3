/*
 * Pins the display text of each AppError kind: the fixed Japanese wording, the ": " separator
 * before any carried text, and that carried text goes in exactly as given. It also checks that an
 * AppResult holding an error exposes its kind and its first carried text through error().
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

namespace tamberly::core {
namespace {

TEST(AppError, DisplayTextOfEveryVariant) {
  const struct {
    AppError error;
    const char* text;
  } cases[] = {
      {AppError::MicNotFound(), "マイクが検出されません"},
      {AppError::AudioStream("x"), "音声ストリームの開始に失敗しました: x"},
      {AppError::Resampling("x"), "リサンプリングエラー: x"},
      {AppError::HotkeyRegistration("x"), "ホットキーの登録に失敗しました: x"},
      {AppError::InvalidStateTransition("idle", "processing"), "不正な状態遷移: idle → processing"},
      {AppError::NotRecording(), "録音が進行中ではありません"},
      {AppError::AlreadyRecording(), "既に録音中です"},
      {AppError::ApiKeyNotSet(), "APIキーが未設定です"},
      {AppError::Api("x"), "APIエラー: x"},
      {AppError::Network("x"), "ネットワークエラー: x"},
      {AppError::Clipboard("busy"), "クリップボードエラー: busy"},
      {AppError::KeystrokeSimulation("x"), "キーストロークシミュレーションエラー: x"},
      {AppError::Database("x"), "データベースエラー: x"},
      {AppError::InvalidSetting("language", "\"xx\""), "設定値が不正です: language = \"xx\""},
      {AppError::ModelNotDownloaded("x"), "モデルがダウンロードされていません: x"},
      {AppError::ModelLoad("x"), "モデルのロードに失敗しました: x"},
      {AppError::ModelDownload("x"), "モデルのダウンロードに失敗しました: x"},
      {AppError::Transcription("x"), "文字起こしエラー: x"},
      {AppError::Translation("x"), "翻訳エラー: x"},
      {AppError::OllamaServer("x"), "Ollamaサーバーエラー: x"},
      {AppError::OllamaModel("x"), "Ollamaモデルエラー: x"},
      {AppError::OllamaTranslationTimeout(), "Ollama翻訳タイムアウト"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // This count holds only while the table has one row for each kind numbered from zero up to
  // OllamaTranslationTimeout, so a new kind in that range needs a row here.
  EXPECT_EQ(std::size(cases), static_cast<std::size_t>(AppError::Kind::OllamaTranslationTimeout) + 1);
}

TEST(AppError, EmptyCarriedTextKeepsColonAndSpace) {
  EXPECT_EQ(AppError::Api("").message(), "APIエラー: ");
  // With both texts empty the fixed parts remain, which leaves two spaces between the colon and
  // the arrow.
  EXPECT_EQ(AppError::InvalidStateTransition("", "").message(), "不正な状態遷移:  → ");
}

TEST(AppError, CarriedTextIsInsertedVerbatim) {
  // Braces and percent signs are message content, not format directives.
  EXPECT_EQ(AppError::Api("{} 100% {:?}").message(), "APIエラー: {} 100% {:?}");
  AppResult<int> result = std::unexpected(AppError::Network("timeout"));
  EXPECT_EQ(result.error().kind(), AppError::Kind::Network);
  EXPECT_EQ(result.error().first_text(), "timeout");
}

}  // namespace
}  // namespace tamberly::core
