// Why a dictation failed, as the user is told: a short code that travels as the payload of
// "transcription-error" (the web interface has its own texts for it) and a title and body for the
// desktop notification, in Japanese or English.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamberly::coordinator {

enum class NotificationCode : std::uint8_t {
  ApiError,
  MicNotFound,
  ModelNotDownloaded,
  NetworkError,
  TranscriptionError,
  OllamaTimeout,
  Unknown,
};

// Carries the failed dictation's code as a JSON string.
inline constexpr std::string_view kTranscriptionErrorEvent = "transcription-error";
// Carries the final text of a finished dictation as a JSON string.
inline constexpr std::string_view kTranscriptionCompleteEvent = "transcription-complete";

// "api_error", "mic_not_found", "model_not_downloaded", "network_error", "transcription_error",
// "ollama_timeout", "unknown".
std::string_view notification_code_text(NotificationCode code);

struct NotificationText {
  std::string_view title;
  std::string_view body;
};

// The notification's title and body for `code`: Japanese when `language` is exactly "ja", English
// for every other value.
NotificationText notification_text(NotificationCode code, std::string_view language);

// The code of a failed dictation's error text, told by how the text begins: the display texts of
// the errors that mean a missing key, microphone, model or network start with fixed words
// ("APIキーが未設定です", "ネットワークエラー:", ...). Anything else, the empty text included, is Unknown,
// and so is an API error for an answer over the size limit (no key is at fault there).
NotificationCode classify_error_text(std::string_view error_text);

}  // namespace tamberly::coordinator
