/*
 * Maps engine types to their JSON and log names. parse_engine_type inverts the JSON mapping by
 * trying each enumerator in turn, so parsing always agrees with the names written out.
 */
#include "models/model.h"

namespace tamberly::models {

std::string_view engine_type_json_name(EngineType type) {
  switch (type) {
    case EngineType::Whisper: return "whisper";
    case EngineType::Parakeet: return "parakeet";
    case EngineType::SenseVoice: return "sense_voice";
  }
  // Reached only for a value outside the three enumerators, such as a cast integer; it falls back
  // to the whisper name.
  return "whisper";
}

std::string_view engine_type_log_name(EngineType type) {
  switch (type) {
    case EngineType::Whisper: return "Whisper";
    case EngineType::Parakeet: return "Parakeet";
    case EngineType::SenseVoice: return "SenseVoice";
  }
  return "Whisper";
}

std::optional<EngineType> parse_engine_type(std::string_view json_name) {
  // The comparison is exact and case-sensitive, so the log form "Whisper" parses to none.
  for (const auto type : {EngineType::Whisper, EngineType::Parakeet, EngineType::SenseVoice}) {
    if (engine_type_json_name(type) == json_name) return type;
  }
  return std::nullopt;
}

}  // namespace tamberly::models
