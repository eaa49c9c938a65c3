/*
 * Holds the fixed model table and derives every on-disk name and download address from one row of
 * it. Lookups are linear scans of the table by exact id. The path helpers join a name built from
 * the row's filename or id onto the models folder the caller passes, so a model's file or
 * directory, its ".partial" download and its ".extracting" work folder are told apart by their
 * suffixes. download_address and is_model_downloaded turn a row into what the downloader fetches
 * and what the model list reports.
 */
#include "services/model_catalog.h"

#include <system_error>

namespace tamberly::services {
namespace {

// Stripped from a directory model's filename to get its directory name; a filename without this
// ending is used as it stands.
constexpr std::string_view kArchiveSuffix = ".tar.gz";

// Pastes the hub host, a fixed path and the file name into one string literal at compile time; it
// is undefined again right after the table.
#define TAMBERLY_WHISPER_CPP_FILE(name) TAMBERLY_MODEL_HUB_URL "/ggerganov/whisper.cpp/resolve/main/" name

}  // namespace

const std::array<ModelCatalogEntry, 8> MODEL_CATALOG = {{
    {"whisper-tiny", "Whisper Tiny", "ggml-tiny.bin", TAMBERLY_WHISPER_CPP_FILE("ggml-tiny.bin"), 75,
     models::EngineType::Whisper, false},
    {"whisper-base", "Whisper Base", "ggml-base.bin", TAMBERLY_WHISPER_CPP_FILE("ggml-base.bin"), 142,
     models::EngineType::Whisper, false},
    {"whisper-small", "Whisper Small", "ggml-small.bin", TAMBERLY_WHISPER_CPP_FILE("ggml-small.bin"), 487,
     models::EngineType::Whisper, false},
    {"whisper-medium", "Whisper Medium", "ggml-medium.bin", TAMBERLY_WHISPER_CPP_FILE("ggml-medium.bin"), 1500,
     models::EngineType::Whisper, false},
    {"whisper-large-v3-turbo", "Whisper Large v3 Turbo", "ggml-large-v3-turbo.bin",
     TAMBERLY_WHISPER_CPP_FILE("ggml-large-v3-turbo.bin"), 1600, models::EngineType::Whisper, false},
    {"whisper-large-v3", "Whisper Large v3", "ggml-large-v3.bin", TAMBERLY_WHISPER_CPP_FILE("ggml-large-v3.bin"), 3100,
     models::EngineType::Whisper, false},
    {"kotoba-whisper-v2", "Kotoba Whisper v2 (日本語特化)", "ggml-kotoba-whisper-v2.0-q5_0.bin",
     TAMBERLY_MODEL_HUB_URL "/kotoba-tech/kotoba-whisper-v2.0-ggml/resolve/main/ggml-kotoba-whisper-v2.0-q5_0.bin", 538,
     models::EngineType::Whisper, false},
    {"sensevoice-small", "SenseVoice Small", "sense-voice-int8",
     TAMBERLY_MODEL_STORAGE_URL "/models/sense-voice-int8.tar.gz", 160, models::EngineType::SenseVoice, true},
}};

#undef TAMBERLY_WHISPER_CPP_FILE

std::string_view model_storage_url() {
  return TAMBERLY_MODEL_STORAGE_URL;
}

std::optional<std::string> download_address(const ModelCatalogEntry& entry, std::string_view base_url_override) {
  const std::string_view url = entry.url;
  const auto scheme_end = url.find("://");
  if (base_url_override.empty()) {
    if (scheme_end == std::string_view::npos) return std::nullopt;
    return std::string(url);
  }
  // A scheme-less address (a storage path in a build without a storage host) is all path, so it is
  // appended whole from position 0; an address whose host has no path yields the override alone.
  const auto path_start = scheme_end == std::string_view::npos ? 0 : url.find('/', scheme_end + 3);
  if (path_start == std::string_view::npos) return std::string(base_url_override);
  return std::string(base_url_override) + std::string(url.substr(path_start));
}

const ModelCatalogEntry* find_catalog_entry(std::string_view id) {
  for (const auto& entry : MODEL_CATALOG) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::string model_directory_name(const ModelCatalogEntry& entry) {
  // A filename "m.tar.gz" gives "m"; the SenseVoice row's filename has no such ending, so its
  // directory keeps the filename unchanged.
  if (entry.is_directory && entry.filename.ends_with(kArchiveSuffix)) {
    return std::string(entry.filename.substr(0, entry.filename.size() - kArchiveSuffix.size()));
  }
  return std::string(entry.filename);
}

std::filesystem::path models_dir_in(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "models";
}

std::filesystem::path model_path(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry) {
  return models_dir / model_directory_name(entry);
}

std::filesystem::path partial_download_path(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry) {
  return models_dir / (std::string(entry.filename) + ".partial");
}

std::filesystem::path extraction_dir(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry) {
  return models_dir / (std::string(entry.id) + ".extracting");
}

bool is_model_downloaded(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry) {
  std::error_code error;
  const auto status = std::filesystem::status(model_path(models_dir, entry), error);
  if (error) return false;
  // A file where a directory is expected, or the reverse, counts as not downloaded.
  return entry.is_directory ? std::filesystem::is_directory(status) : std::filesystem::is_regular_file(status);
}

bool is_offline_model_downloaded(const std::filesystem::path& models_dir, std::string_view model_id) {
  const auto* entry = find_catalog_entry(model_id);
  return entry != nullptr && is_model_downloaded(models_dir, *entry);
}

std::optional<models::EngineType> engine_type_for_model(std::string_view model_id) {
  const auto* entry = find_catalog_entry(model_id);
  if (entry == nullptr) return std::nullopt;
  return entry->engine_type;
}

}  // namespace tamberly::services
