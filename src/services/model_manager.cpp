/*
 * Lists, deletes and cleans up the catalog's models in the models folder, and coordinates with
 * downloads through two pieces of shared state. The first is the usage leases, which a deletion, a
 * download or a cleanup of the same model must acquire first. The second is the mutex-guarded id
 * of the model being downloaded, which the model list reports. Deletion and the leftover cleanup
 * each take a Deleting lease before touching files. A directory model is removed by renaming it to
 * "{name}.deleting" and then removing that tree, so its model path disappears in one step.
 */
#include "services/model_manager.h"

#include "core/logging.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <system_error>

namespace tamberly::services {
namespace {

constexpr const char* kLogTarget = "tamberly::services::model_manager";

// Where a directory model is moved before it is removed.
std::filesystem::path trash_path(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry) {
  // Built from the directory name rather than the id, so it sits beside the model directory in the
  // models folder.
  return models_dir / (model_directory_name(entry) + ".deleting");
}

std::string refusal_detail(ModelUse blocker, std::string_view model_id) {
  switch (blocker) {
    case ModelUse::Downloading: return fmt::format("ダウンロード中のモデルは削除できません: {}", model_id);
    case ModelUse::InUse: return fmt::format("使用中のモデルは削除できません: {}", model_id);
    case ModelUse::Deleting: return fmt::format("このモデルは削除中です: {}", model_id);
  }
  // Reached only for a value outside the enum; the bare id then becomes the whole detail.
  return std::string(model_id);
}

// Removes a directory model: one rename takes it away from its name, then the renamed tree is
// removed. A leftover from an earlier failed removal goes first.
std::error_code remove_directory_model(const std::filesystem::path& path, const std::filesystem::path& trash) {
  // A leftover trash tree is cleared first, since renaming onto a non-empty directory fails.
  std::error_code error;
  std::filesystem::remove_all(trash, error);
  if (error) return error;
  // After this rename the model path no longer exists, so is_model_downloaded reports the model
  // gone even if the following removal stops halfway.
  std::filesystem::rename(path, trash, error);
  if (error) return error;
  std::filesystem::remove_all(trash, error);
  return error;
}

// Whether the path's attributes can be read (it exists, of whatever kind).
bool attributes_readable(const std::filesystem::path& path) {
  // status follows links, so a link whose target is missing counts as unreadable here.
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace

ModelManager::ModelManager(core::IEventSink& events, const std::filesystem::path& app_data_dir,
                           ModelDownloadConfig download)
    : events_(events), models_dir_(models_dir_in(app_data_dir)), download_config_(std::move(download)) {
  // A clock left unset falls back to the system clock; the download sink dereferences it without a
  // check.
  if (!download_config_.clock) download_config_.clock = std::make_shared<core::SystemClock>();
  std::error_code error;
  // A failure is only logged: the manager is still built, and later file operations report their
  // own errors.
  std::filesystem::create_directories(models_dir_, error);
  if (error) core::logger(kLogTarget)->error("modelsディレクトリの作成に失敗: {}", error.message());
}

std::vector<models::ModelInfo> ModelManager::list_models() const {
  // Read once under the lock, so every row is compared with the same value.
  const auto downloading = downloading_model_id();
  std::vector<models::ModelInfo> list;
  list.reserve(MODEL_CATALOG.size());
  for (const auto& entry : MODEL_CATALOG) {
    list.push_back(models::ModelInfo{
        .id = std::string(entry.id),
        .name = std::string(entry.name),
        .filename = std::string(entry.filename),
        .url = download_address(entry, download_config_.base_url_override).value_or(std::string()),
        .size_mb = entry.size_mb,
        .engine_type = entry.engine_type,
        .is_directory = entry.is_directory,
        .is_downloaded = is_model_downloaded(models_dir_, entry),
        .is_downloading = downloading.has_value() && *downloading == entry.id,
    });
  }
  return list;
}

core::AppResult<void> ModelManager::delete_model(std::string_view model_id) {
  const auto log = core::logger(kLogTarget);
  const auto* entry = find_catalog_entry(model_id);
  if (entry == nullptr)
    return std::unexpected(core::AppError::ModelDownload(fmt::format("不明なモデルID: {}", model_id)));

  // The lease is held until return, across every file removal below and the event.
  auto lease = usage_.try_acquire(model_id, ModelUse::Deleting);
  if (!lease) {
    const auto detail = refusal_detail(lease.error(), model_id);
    log->warn("{}", detail);
    return std::unexpected(core::AppError::ModelDownload(detail));
  }

  const auto path = model_path(models_dir_, *entry);
  if (entry->is_directory) {
    // A leftover of an earlier failed removal is cleared even when the model itself is gone.
    const auto trash = trash_path(models_dir_, *entry);
    // A model path that cannot be read is treated as already gone; only its trash leftover is then
    // cleared.
    if (attributes_readable(path)) {
      if (const auto error = remove_directory_model(path, trash)) {
        return std::unexpected(
            core::AppError::ModelDownload(fmt::format("モデルディレクトリの削除に失敗: {}", error.message())));
      }
    } else if (attributes_readable(trash)) {
      std::error_code ignored;
      std::filesystem::remove_all(trash, ignored);
    }
  } else if (attributes_readable(path)) {
    std::error_code error;
    // A file model needs no trash step, because one remove takes it away from its name.
    std::filesystem::remove(path, error);
    if (error) {
      return std::unexpected(
          core::AppError::ModelDownload(fmt::format("モデルファイルの削除に失敗: {}", error.message())));
    }
  }

  // Runs even when no model was present, so a deletion also clears a stale partial download and
  // work folder.
  remove_download_leftovers(*entry);

  log->info("モデル {} を削除しました", model_id);
  try {
    events_.emit("model-deleted", std::string(model_id));
  } catch (const std::exception& error) {
    log->warn("model-deletedイベントの発行に失敗: {}", error.what());
  }
  return {};
}

// Either step may fail without stopping the other; a missing file or folder is not an error and
// logs nothing.
void ModelManager::remove_download_leftovers(const ModelCatalogEntry& entry) const {
  std::error_code error;
  std::filesystem::remove(partial_download_path(models_dir_, entry), error);
  if (error)
    core::logger(kLogTarget)->warn("モデル {} の途中のダウンロードを削除できません: {}", entry.id, error.message());
  std::filesystem::remove_all(extraction_dir(models_dir_, entry), error);
  if (error)
    core::logger(kLogTarget)->warn("モデル {} の展開途中のフォルダを削除できません: {}", entry.id, error.message());
}

void ModelManager::remove_interrupted_downloads() {
  const auto log = core::logger(kLogTarget);
  for (const auto& entry : MODEL_CATALOG) {
    const auto partial = partial_download_path(models_dir_, entry);
    const auto work = extraction_dir(models_dir_, entry);
    std::error_code ignored;
    // symlink_status is used so that a link left under one of these names also counts as a
    // leftover.
    const bool partial_left = std::filesystem::exists(std::filesystem::symlink_status(partial, ignored));
    const bool work_left = std::filesystem::exists(std::filesystem::symlink_status(work, ignored));
    if (!partial_left && !work_left) continue;
    // A lease as for a deletion: a download of this model running here keeps its files.
    const auto lease = usage_.try_acquire(entry.id, ModelUse::Deleting);
    // A refused lease means a download or deletion of this model is running, so its files are left
    // alone.
    if (!lease) continue;
    log->info("中断されたダウンロードの残りを削除します: {}", entry.id);
    remove_download_leftovers(entry);
  }
}

// Returns a copy taken under the lock, since a download thread may change the id at any time.
std::optional<std::string> ModelManager::downloading_model_id() const {
  std::lock_guard lock(download_mutex_);
  return downloading_model_id_;
}

void ModelManager::set_downloading_model_id(std::optional<std::string> model_id) {
  std::lock_guard lock(download_mutex_);
  downloading_model_id_ = std::move(model_id);
}

}  // namespace tamberly::services
