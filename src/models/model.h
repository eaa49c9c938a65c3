// Offline model records exchanged with the web interface.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamberly::models {

// The engine that runs a model. JSON form: "whisper", "parakeet", "sense_voice".
enum class EngineType { Whisper, Parakeet, SenseVoice };

// "whisper", "parakeet", "sense_voice".
std::string_view engine_type_json_name(EngineType type);
// The name used in log texts: "Whisper", "Parakeet", "SenseVoice".
std::string_view engine_type_log_name(EngineType type);
// The engine type of a JSON name, or none for any other text (compared exactly).
std::optional<EngineType> parse_engine_type(std::string_view json_name);

template <typename BasicJson>
void to_json(BasicJson& json, EngineType type) {
  json = std::string(engine_type_json_name(type));
}

// Throws std::invalid_argument for a text that names no engine type.
template <typename BasicJson>
void from_json(const BasicJson& json, EngineType& type) {
  const auto name = json.template get<std::string>();
  const auto parsed = parse_engine_type(name);
  if (!parsed) throw std::invalid_argument("unknown engine type: " + name);
  type = *parsed;
}

// A catalog model with its download state, as the model list shows it.
struct ModelInfo {
  std::string id;
  std::string name;
  std::string filename;
  std::string url;
  std::uint64_t size_mb = 0;
  EngineType engine_type = EngineType::Whisper;
  bool is_directory = false;
  bool is_downloaded = false;
  bool is_downloading = false;

  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

// Keys in this order: id, name, filename, url, sizeMb, engineType, isDirectory, isDownloaded,
// isDownloading (the order is kept by nlohmann::ordered_json).
template <typename BasicJson>
void to_json(BasicJson& json, const ModelInfo& info) {
  json = BasicJson::object();
  json["id"] = info.id;
  json["name"] = info.name;
  json["filename"] = info.filename;
  json["url"] = info.url;
  json["sizeMb"] = info.size_mb;
  json["engineType"] = info.engine_type;
  json["isDirectory"] = info.is_directory;
  json["isDownloaded"] = info.is_downloaded;
  json["isDownloading"] = info.is_downloading;
}

}  // namespace tamberly::models
