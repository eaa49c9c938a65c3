// The fixed list of offline speech models the program offers, and where each one lives on disk.
// Everything that handles a model by its id goes through this table, so a model's names in the
// models folder are decided here and nowhere else.
#pragma once

#include "models/model.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamberly::services {

struct ModelCatalogEntry {
  std::string_view id;        // the model id (setting `offline_model`, `modelId` of commands)
  std::string_view name;      // display name
  std::string_view filename;  // the model's file, or its directory for a directory model
  std::string_view url;       // download address
  std::uint64_t size_mb = 0;  // approximate download size, for display
  models::EngineType engine_type = models::EngineType::Whisper;
  bool is_directory = false;  // downloaded as a .tar.gz archive and unpacked into a directory
};

// In the order of the model list. No Parakeet model is offered. The download hosts are build
// settings (TAMBERLY_MODEL_HUB_URL, TAMBERLY_MODEL_STORAGE_URL); the paths and file names are fixed.
// A build without the program's own download storage has an empty TAMBERLY_MODEL_STORAGE_URL, and the
// models kept there (SenseVoice) then have only their path as `url`.
extern const std::array<ModelCatalogEntry, 8> MODEL_CATALOG;

// The base address of the program's own download storage as the build names it; empty: none.
std::string_view model_storage_url();

// Where the model is downloaded from: its catalog address, or with `base_url_override` (a model hub
// on this machine) in place of the address's scheme and host. None when the catalog address names no
// host (a model of the program's own storage in a build without one) and no override is given.
std::optional<std::string> download_address(const ModelCatalogEntry& entry, std::string_view base_url_override);

// The catalog row whose id equals `id` exactly (case-sensitive), or nullptr.
const ModelCatalogEntry* find_catalog_entry(std::string_view id);

// The name of the model's file or directory in the models folder: for a directory model whose
// filename ends with ".tar.gz", the filename without that ending; otherwise the filename.
std::string model_directory_name(const ModelCatalogEntry& entry);

// The models folder: "models" in the application-data folder.
std::filesystem::path models_dir_in(const std::filesystem::path& app_data_dir);

// The model's file (file model) or directory (directory model) in the models folder.
std::filesystem::path model_path(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry);

// "{filename}.partial": a download in progress or interrupted.
std::filesystem::path partial_download_path(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry);

// "{id}.extracting": the work folder of an archive being unpacked.
std::filesystem::path extraction_dir(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry);

// Whether the model is present: a directory model as a directory, a file model as a regular file,
// at its model path. Anything unreadable counts as absent; never fails.
bool is_model_downloaded(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry);

// is_model_downloaded for the catalog row of `model_id`; false for an id outside the catalog.
bool is_offline_model_downloaded(const std::filesystem::path& models_dir, std::string_view model_id);

// The engine type of a catalog id, or none for an id outside the catalog.
std::optional<models::EngineType> engine_type_for_model(std::string_view model_id);

}  // namespace tamberly::services
