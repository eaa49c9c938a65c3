// Unpacking a downloaded directory model (a .tar.gz archive) into the models folder.
//
// The archive is unpacked into the work folder "{id}.extracting" first; only a complete result is
// moved to the model's directory, so a failed or damaged archive never leaves a half-filled model
// under the name the engines load. An archive whose content sits in one top-level folder yields that
// folder's content; otherwise the work folder's content becomes the model directory.
#pragma once

#include "core/app_error.h"
#include "services/model_catalog.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tamberly::services {

struct ExtractionLimits {
  // Unpacked bytes allowed in total: a small archive that expands without end is stopped here.
  std::uint64_t max_total_bytes = 16ULL * 1024 * 1024 * 1024;
};

// The limits of a directory model's unpack: `size_ratio` times the model's catalog size (the size
// of its download).
ExtractionLimits extraction_limits_for(const ModelCatalogEntry& entry, double size_ratio);

// How a running unpack is stopped and followed.
struct ExtractionControl {
  // Read before every entry and every data block: once it is true, the unpack stops.
  const std::atomic<bool>* cancel_flag = nullptr;
  // Told the bytes unpacked so far after each data block written, on the unpacking thread.
  std::function<void(std::uint64_t unpacked_bytes)> on_unpacked;
};

enum class UnpackEnd {
  Unpacked,   // the model directory is in place
  Cancelled,  // stopped by the cancel flag; nothing was put in place
};

// Unpacks `archive_path` (read only, never deleted here) for `model_id` into `models_dir`.
// Every entry stays inside the work folder: absolute paths, ".." components, links that lead out,
// device files and fifos fail the unpacking, and so does an archive without a single file (a lone
// link is no model). An existing model directory is replaced only once the new one is complete
// (and restored if the move fails). Whatever ends the unpack, the work folder and what was written
// into it are gone afterwards. Blocking; errors are AppError::ModelDownload.
core::AppResult<UnpackEnd> extract_model_archive(const std::filesystem::path& archive_path,
                                                 const std::filesystem::path& models_dir, std::string_view model_id,
                                                 const ExtractionLimits& limits = {},
                                                 const ExtractionControl& control = {});

}  // namespace tamberly::services
