// The offline branch of the transcription: finds the catalog model in the models folder and has the
// shared offline engine transcribe the recording with it.
#pragma once

#include "services/offline_transcription.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::coordinator {

// The raw transcript, or the text that ends the dictation: "不明なモデルID: {}" for an id outside
// the catalog, "オフラインモデルがダウンロードされていません: {}" for a model not on disk, the
// engine's AppError display text, or "オフライン文字起こしタスクがパニック: {}" when the engine
// threw. The vocabulary hint becomes the engine's initial prompt. Blocking: call it on the blocking
// pool (the pipeline runs there).
std::expected<std::string, std::string> transcribe_offline(services::IOfflineTranscriptionEngine& engine,
                                                           const std::filesystem::path& models_dir,
                                                           std::vector<float> samples, std::string_view model_id,
                                                           std::string_view language,
                                                           const std::optional<std::string>& vocabulary_hint);

}  // namespace tamberly::coordinator
