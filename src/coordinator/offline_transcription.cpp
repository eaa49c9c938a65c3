/*
 * Runs one offline transcription: checks the model id against the catalog and the models folder,
 * builds the engine request from the recording, language and vocabulary hint, and turns every
 * failure, whether a returned error or a thrown exception, into the text that ends the dictation.
 */
#include "coordinator/offline_transcription.h"

#include "services/model_catalog.h"

#include <exception>

namespace tamberly::coordinator {

std::expected<std::string, std::string> transcribe_offline(services::IOfflineTranscriptionEngine& engine,
                                                           const std::filesystem::path& models_dir,
                                                           std::vector<float> samples, std::string_view model_id,
                                                           std::string_view language,
                                                           const std::optional<std::string>& vocabulary_hint) {
  const services::ModelCatalogEntry* entry = services::find_catalog_entry(model_id);
  const auto engine_type = services::engine_type_for_model(model_id);
  // Both lookups must succeed; an id the catalog knows but that has no engine type fails with the
  // same unknown-id text.
  if (entry == nullptr || !engine_type) return std::unexpected("不明なモデルID: " + std::string(model_id));
  // The category's model can differ from the one the start of the recording found on disk.
  if (!services::is_offline_model_downloaded(models_dir, model_id)) {
    return std::unexpected("オフラインモデルがダウンロードされていません: " + std::string(model_id));
  }

  // The samples, taken by value, move on into the request without another copy; the vocabulary
  // hint becomes the initial prompt.
  services::OfflineTranscriptionRequest request{
      .model_id = std::string(model_id),
      .engine_type = *engine_type,
      .model_path = services::model_path(models_dir, *entry),
      .samples = std::move(samples),
      .language = std::string(language),
      .initial_prompt = vocabulary_hint,
  };
  // The engine call is the only step that can throw here, so the catch blocks cover it alone and
  // map any exception, even a non-standard one, to an error text.
  try {
    auto text = engine.run_offline_transcription(std::move(request));
    if (!text) return std::unexpected(text.error().message());
    return std::move(*text);
  } catch (const std::exception& error) {
    return std::unexpected("オフライン文字起こしタスクがパニック: " + std::string(error.what()));
  } catch (...) {
    return std::unexpected(std::string("オフライン文字起こしタスクがパニック: unknown exception"));
  }
}

}  // namespace tamberly::coordinator
