// The program's one user-facing error type. Its display text is the Japanese message the web
// interface, notifications and logs show; it is the only text form of the error.
#pragma once

#include <expected>
#include <string>

namespace tamberly::core {

// A kind plus at most two texts, built only through the static functions because the constructor
// is private; the message is produced from these on demand, not stored.
class AppError {
 public:
  // Declaration order is part of the contract (logs and tests refer to it).
  enum class Kind {
    MicNotFound,
    AudioStream,
    Resampling,
    HotkeyRegistration,
    InvalidStateTransition,
    NotRecording,
    AlreadyRecording,
    ApiKeyNotSet,
    Api,
    Network,
    Clipboard,
    KeystrokeSimulation,
    Database,
    InvalidSetting,
    ModelNotDownloaded,
    ModelLoad,
    ModelDownload,
    Transcription,
    Translation,
    OllamaServer,
    OllamaModel,
    OllamaTranslationTimeout,
  };

  // Constructors named after the variants, so call sites read `AppError::Api("...")`.
  static AppError MicNotFound() { return AppError(Kind::MicNotFound); }
  // Single-text kinds keep their text in first_ and leave second_ empty.
  static AppError AudioStream(std::string text) { return AppError(Kind::AudioStream, std::move(text)); }
  static AppError Resampling(std::string text) { return AppError(Kind::Resampling, std::move(text)); }
  static AppError HotkeyRegistration(std::string text) { return AppError(Kind::HotkeyRegistration, std::move(text)); }
  // The state names are stored in this order as first_ and second_, and message() shows them as
  // "from → to".
  static AppError InvalidStateTransition(std::string from, std::string to) {
    return AppError(Kind::InvalidStateTransition, std::move(from), std::move(to));
  }
  static AppError NotRecording() { return AppError(Kind::NotRecording); }
  static AppError AlreadyRecording() { return AppError(Kind::AlreadyRecording); }
  static AppError ApiKeyNotSet() { return AppError(Kind::ApiKeyNotSet); }
  static AppError Api(std::string text) { return AppError(Kind::Api, std::move(text)); }
  static AppError Network(std::string text) { return AppError(Kind::Network, std::move(text)); }
  static AppError Clipboard(std::string text) { return AppError(Kind::Clipboard, std::move(text)); }
  static AppError KeystrokeSimulation(std::string text) { return AppError(Kind::KeystrokeSimulation, std::move(text)); }
  static AppError Database(std::string text) { return AppError(Kind::Database, std::move(text)); }
  // The key goes to first_ and the value to second_, shown as "key = value".
  static AppError InvalidSetting(std::string key, std::string value) {
    return AppError(Kind::InvalidSetting, std::move(key), std::move(value));
  }
  static AppError ModelNotDownloaded(std::string text) { return AppError(Kind::ModelNotDownloaded, std::move(text)); }
  static AppError ModelLoad(std::string text) { return AppError(Kind::ModelLoad, std::move(text)); }
  static AppError ModelDownload(std::string text) { return AppError(Kind::ModelDownload, std::move(text)); }
  static AppError Transcription(std::string text) { return AppError(Kind::Transcription, std::move(text)); }
  static AppError Translation(std::string text) { return AppError(Kind::Translation, std::move(text)); }
  static AppError OllamaServer(std::string text) { return AppError(Kind::OllamaServer, std::move(text)); }
  static AppError OllamaModel(std::string text) { return AppError(Kind::OllamaModel, std::move(text)); }
  // Like MicNotFound, NotRecording, AlreadyRecording and ApiKeyNotSet, this kind carries no text,
  // so both texts stay empty.
  static AppError OllamaTranslationTimeout() { return AppError(Kind::OllamaTranslationTimeout); }

  // Callers branch on the kind rather than parsing the Japanese text.
  Kind kind() const { return kind_; }
  // The carried texts ("" where the variant carries fewer).
  const std::string& first_text() const { return first_; }
  const std::string& second_text() const { return second_; }

  // The display text, e.g. "APIエラー: 401 Unauthorized".
  std::string message() const;

  // Defaulted equality compares kind_, first_ and second_ member by member, so two Api errors with
  // different texts are unequal.
  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  // Both texts default to empty; every static constructor passes exactly the texts its kind shows.
  explicit AppError(Kind kind, std::string first = {}, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  // The only constructor always sets kind_, so this initializer never survives construction.
  Kind kind_ = Kind::Api;
  std::string first_;
  std::string second_;
};

// A value or an AppError, e.g. core::AppResult<std::string> for a translation whose error becomes
// its display text.
template <typename T>
using AppResult = std::expected<T, AppError>;

}  // namespace tamberly::core
