// Offline model records exchanged with the web interface.
#pragma once

#include <nlohmann/json_fwd.hpp>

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

// Which offline model the engine holds. Keys in this order: loadedModelId (null when none),
// isLoaded, isLoading.
struct ModelStatus {
  std::optional<std::string> loaded_model_id;
  bool is_loaded = false;
  bool is_loading = false;

  friend bool operator==(const ModelStatus&, const ModelStatus&) = default;
};

template <typename BasicJson>
void to_json(BasicJson& json, const ModelStatus& status) {
  json = BasicJson::object();
  json["loadedModelId"] = status.loaded_model_id ? BasicJson(*status.loaded_model_id) : BasicJson(nullptr);
  json["isLoaded"] = status.is_loaded;
  json["isLoading"] = status.is_loading;
}

// The graphics card the offline engines could use, as detect_gpu found it. Keys in this order:
// available, name, vramMb (the card's memory in MiB); name and vramMb are null when unknown.
struct GpuInfo {
  bool available = false;
  std::optional<std::string> name;
  std::optional<std::uint64_t> vram_mb;

  friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

template <typename BasicJson>
void to_json(BasicJson& json, const GpuInfo& info) {
  json = BasicJson::object();
  json["available"] = info.available;
  json["name"] = info.name ? BasicJson(*info.name) : BasicJson(nullptr);
  json["vramMb"] = info.vram_mb ? BasicJson(*info.vram_mb) : BasicJson(nullptr);
}

}  // namespace tamberly::models
