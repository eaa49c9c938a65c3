/*
 * Builds the display text by putting a label for the error's kind before the carried text; Io
 * errors, and any kind outside the enum, show the text alone.
 */
#include "speech/engine_error.h"

namespace tamberly::speech {

std::string EngineError::message() const {
  switch (kind_) {
    case Kind::ModelNotFound: return "model not found: " + text_;
    case Kind::Inference: return "inference error: " + text_;
    case Kind::Audio: return "audio error: " + text_;
    case Kind::Config: return "config error: " + text_;
    case Kind::Io: return text_;
  }
  return text_;
}

}  // namespace tamberly::speech
