// The error of every operation of the speech package. A plain value: it owns its text and may move
// between threads. Display texts are English; the application wraps them in its own errors.
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace tamberly::speech {

class EngineError {
 public:
  enum class Kind {
    ModelNotFound,  // a file the engine needs does not exist (carries the path)
    Inference,      // whisper.cpp or ONNX Runtime failed, or the model produced something unexpected
    Audio,          // the audio input could not be read
    Config,         // missing or malformed model metadata, unknown language
    Io,             // an I/O error, shown with its own text only
  };

  static EngineError ModelNotFound(std::string path) { return EngineError(Kind::ModelNotFound, std::move(path)); }
  static EngineError Inference(std::string text) { return EngineError(Kind::Inference, std::move(text)); }
  static EngineError Audio(std::string text) { return EngineError(Kind::Audio, std::move(text)); }
  static EngineError Config(std::string text) { return EngineError(Kind::Config, std::move(text)); }
  static EngineError Io(const std::error_code& error) { return EngineError(Kind::Io, error.message()); }
  static EngineError Io(std::string description) { return EngineError(Kind::Io, std::move(description)); }

  Kind kind() const { return kind_; }
  // The carried text (a path for ModelNotFound).
  const std::string& text() const { return text_; }
  // The display text, e.g. "inference error: Failed to run the encoder.".
  std::string message() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  EngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_ = Kind::Inference;
  std::string text_;
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

}  // namespace tamberly::speech
