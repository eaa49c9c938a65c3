// The shared owner of the models folder: lists the catalog with each model's download state,
// downloads models (one at a time) and deletes them. Registered once at start-up and used from
// command tasks on any thread.
#pragma once

#include "core/app_error.h"
#include "core/clock.h"
#include "core/event_sink.h"
#include "models/model.h"
#include "services/model_archive.h"
#include "services/model_catalog.h"
#include "services/model_usage.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::services {

struct ModelDownloadConfig {
  // Replaces the scheme and host of every catalog download address (a model hub on this machine);
  // empty: the catalog's addresses as they are.
  std::string base_url_override;
  // A transfer that receives nothing for this long fails instead of hanging on a dead connection.
  std::chrono::milliseconds stall_timeout_ms{30'000};
  // A directory model's archive may unpack to this many times the model's catalog size (the size of
  // its download); the unpack stops there and the download fails. Model weights barely compress, so
  // an honest archive unpacks to less than twice its size; four times leaves room for the rounded
  // catalog figure, and an archive that expands without end is stopped after a few hundred MB.
  double max_unpacked_size_ratio = 4.0;
  // Told the bytes unpacked so far while a directory model's archive is unpacked, on the
  // downloading thread (tests follow the unpack with it).
  std::function<void(std::uint64_t unpacked_bytes)> on_unpacked;
  // Times the progress events; empty: the system clock.
  std::shared_ptr<const core::IClock> clock;
};

class ModelManager {
 public:
  // Uses "models" in `app_data_dir` as the models folder and creates it with its parents. A failure
  // to create it is logged and the manager is built all the same (every model then reads as
  // absent). `events` must outlive the manager.
  ModelManager(core::IEventSink& events, const std::filesystem::path& app_data_dir, ModelDownloadConfig download = {});

  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  const std::filesystem::path& models_dir() const { return models_dir_; }

  // One ModelInfo per catalog row, in catalog order, with presence read from disk now and as `url`
  // the address a download would use (download_address), empty for a model this build cannot
  // download. Never fails.
  std::vector<models::ModelInfo> list_models() const;

  // Removes the model's file or directory and what a failed or interrupted download left (its
  // "{filename}.partial" and "{id}.extracting"), then sends
  // "model-deleted" with the id. A model that is not on disk is deleted successfully. Refused while
  // the model is being downloaded or used (see ModelUsage). A directory model is first moved aside
  // under one rename, so a failed removal never leaves a half-deleted model under its name.
  // Blocking (file-system work): run it on the blocking pool. Errors are AppError::ModelDownload.
  core::AppResult<void> delete_model(std::string_view model_id);

  // Downloads the catalog model `model_id` unless it is present already, and answers when the model
  // is in place or the download has failed. A model without a download address in this build is
  // refused at once. One download at a time: a second one is refused at once.
  // Sends "model-download-progress" (at most every 100 ms, and a last one at 100 %), then
  // "model-download-complete" or "model-download-cancelled"; a directory model also sends the
  // "model-extraction-*" events. The body goes to "{filename}.partial" first; nothing half-received
  // ever takes the model's name. A download that fails or is cancelled removes its
  // "{filename}.partial" and "{id}.extracting". Blocking: run it on the blocking pool. Errors are
  // AppError::ModelDownload.
  core::AppResult<void> download_model(std::string_view model_id);

  // Asks the running download to stop, while the body arrives or while the archive is unpacked. A
  // request while none runs is kept and cleared by the next download's start, so it never affects
  // it. Never fails.
  void cancel_download();

  // Removes what downloads ended by a crash or a kill left in the models folder: every catalog
  // model's "{filename}.partial" and "{id}.extracting". For the program's start, before any download
  // can run; a model that is being downloaded or deleted here is left alone. Blocking; never fails
  // (what cannot be removed is logged).
  void remove_interrupted_downloads();

  // Who is using which model; downloads and the offline engine take their leases here.
  ModelUsage& usage() { return usage_; }

  // The id of the model whose download is running, if any (set by the download).
  std::optional<std::string> downloading_model_id() const;
  void set_downloading_model_id(std::optional<std::string> model_id);

 private:
  // Streams one model from `url` into the models folder and puts it in place (rename or unpack).
  core::AppResult<void> download_model_file(std::string_view model_id, std::string_view url, std::string_view filename,
                                            bool is_directory);
  core::AppResult<UnpackEnd> unpack_downloaded_archive(std::string_view model_id, const std::filesystem::path& archive);
  // Sends the cancel's event and gives its error.
  core::AppError download_cancelled(std::string_view model_id);
  // Removes the model's "{filename}.partial" and "{id}.extracting"; a failure is only logged.
  void remove_download_leftovers(const ModelCatalogEntry& entry) const;
  // Sends an event; a failed send is logged and changes nothing.
  void send_event(std::string_view event, const nlohmann::ordered_json& payload);
  // Marks `model_id` as the one download; false when another one runs.
  bool try_begin_download(std::string_view model_id);

  core::IEventSink& events_;
  std::filesystem::path models_dir_;
  ModelDownloadConfig download_config_;
  ModelUsage usage_;
  std::atomic<bool> cancel_flag_{false};
  mutable std::mutex download_mutex_;
  std::optional<std::string> downloading_model_id_;
};

}  // namespace tamberly::services
