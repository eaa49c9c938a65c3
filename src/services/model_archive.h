// Unpacking a downloaded directory model (a .tar.gz archive) into the models folder.
//
// The archive is unpacked into the work folder "{id}.extracting" first; only a complete result is
// moved to the model's directory, so a failed or damaged archive never leaves a half-filled model
// under the name the engines load. An archive whose content sits in one top-level folder yields that
// folder's content; otherwise the work folder's content becomes the model directory.
#pragma once

#include "core/app_error.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tamberly::services {

struct ExtractionLimits {
  // Unpacked bytes allowed in total: a small archive that expands without end is stopped here.
  std::uint64_t max_total_bytes = 16ULL * 1024 * 1024 * 1024;
};

// Unpacks `archive_path` (read only, never deleted here) for `model_id` into `models_dir`.
// Every entry stays inside the work folder: absolute paths, ".." components, links that lead out,
// device files and fifos fail the unpacking. An existing model directory is replaced only once the
// new one is complete (and restored if the move fails). Blocking; errors are AppError::ModelDownload.
core::AppResult<void> extract_model_archive(const std::filesystem::path& archive_path,
                                            const std::filesystem::path& models_dir, std::string_view model_id,
                                            const ExtractionLimits& limits = {});

}  // namespace tamberly::services
