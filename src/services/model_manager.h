// The shared owner of the models folder: lists the catalog with each model's download state and
// deletes models. Registered once at start-up and used from command tasks on any thread.
#pragma once

#include "core/app_error.h"
#include "core/event_sink.h"
#include "models/model.h"
#include "services/model_catalog.h"
#include "services/model_usage.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::services {

class ModelManager {
 public:
  // Uses "models" in `app_data_dir` as the models folder and creates it with its parents. A failure
  // to create it is logged and the manager is built all the same (every model then reads as
  // absent). `events` must outlive the manager.
  ModelManager(core::IEventSink& events, const std::filesystem::path& app_data_dir);

  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  const std::filesystem::path& models_dir() const { return models_dir_; }

  // One ModelInfo per catalog row, in catalog order, with presence read from disk now. Never fails.
  std::vector<models::ModelInfo> list_models() const;

  // Removes the model's file or directory and a leftover partial download, then sends
  // "model-deleted" with the id. A model that is not on disk is deleted successfully. Refused while
  // the model is being downloaded or used (see ModelUsage). A directory model is first moved aside
  // under one rename, so a failed removal never leaves a half-deleted model under its name.
  // Blocking (file-system work): run it on the blocking pool. Errors are AppError::ModelDownload.
  core::AppResult<void> delete_model(std::string_view model_id);

  // Who is using which model; downloads and the offline engine take their leases here.
  ModelUsage& usage() { return usage_; }

  // The id of the model whose download is running, if any (set by the download).
  std::optional<std::string> downloading_model_id() const;
  void set_downloading_model_id(std::optional<std::string> model_id);

 private:
  core::IEventSink& events_;
  std::filesystem::path models_dir_;
  ModelUsage usage_;
  mutable std::mutex download_mutex_;
  std::optional<std::string> downloading_model_id_;
};

}  // namespace tamberly::services
