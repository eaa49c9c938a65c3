#include "coordinator/dictation_inputs.h"

#include "coordinator/pipeline_config.h"
#include "db/dictionary_repo.h"
#include "db/format_category_repo.h"
#include "db/read_snapshot.h"
#include "db/rules_repo.h"
#include "platform/keyring_store.h"
#include "services/chat_model.h"
#include "services/settings_service.h"

#include <utility>

namespace tamberly::coordinator {
namespace {

constexpr std::string_view kOfflineMode = "offline";

void add_chat_model(NeededKeys& needed, std::string_view model) {
  if (services::chat_provider_for("online", model) == services::ChatProvider::Gemini) {
    needed.gemini = true;
  } else {
    needed.openai = true;
  }
}

void add_pipeline_config(NeededKeys& needed, const PipelineConfig& config) {
  if (config.transcription_mode != kOfflineMode) needed.openai = true;
  if (config.translation_enabled && config.translation_mode != kOfflineMode) {
    add_chat_model(needed, config.online_translation_model);
  }
}

// The tables of the inputs, read on a read connection (no page's command or write holds them up)
// from one snapshot, together with the stamp of that state.
void read_tables(DictationInputs& inputs, db::Database& database) {
  auto reader = database.read();
  auto snapshot = db::ReadSnapshot::begin(*reader);
  // The stamp first: should a write still slip in before the tables (no snapshot), the stamp is the
  // older one and the next refresh reads them again.
  auto stamp = db::read_change_stamp(*reader);
  inputs.read_at = stamp && snapshot ? std::optional(*stamp) : std::nullopt;
  if (auto settings = services::load_settings(*reader)) inputs.settings = std::move(*settings);
  inputs.categories = db::load_format_categories(*reader);
  inputs.rules = db::load_prompt_rules(*reader).value_or(std::vector<models::PromptRule>{});
  inputs.dictionary = db::load_dictionary_entries(*reader);
}

// Reads the keys `needed` asks for and `inputs` does not hold yet.
void read_missing_keys(DictationInputs& inputs, platform::ISecretStore& secrets) {
  const NeededKeys needed = needed_keys(inputs.settings, inputs.categories_or_none());
  if (needed.openai && !inputs.keys_read.openai) {
    inputs.api_keys.openai = platform::load_openai_api_key(secrets);
    inputs.keys_read.openai = true;
  }
  if (needed.gemini && !inputs.keys_read.gemini) {
    inputs.api_keys.gemini = platform::load_gemini_api_key(secrets);
    inputs.keys_read.gemini = true;
  }
}

}  // namespace

const std::vector<models::FormatCategory>& DictationInputs::categories_or_none() const {
  static const std::vector<models::FormatCategory> none;
  return categories ? *categories : none;
}

const std::vector<models::UserDictionaryEntry>& DictationInputs::dictionary_or_none() const {
  static const std::vector<models::UserDictionaryEntry> none;
  return dictionary ? *dictionary : none;
}

NeededKeys needed_keys(const models::Settings& settings, const std::vector<models::FormatCategory>& categories) {
  NeededKeys needed;
  add_pipeline_config(needed, resolve_pipeline_config(settings, std::nullopt));
  for (const auto& category : categories)
    add_pipeline_config(needed, resolve_pipeline_config(settings, category.overrides));
  // The format step also runs with formatting off when the dictionary has entries.
  if (settings.output_rules_mode != kOfflineMode) add_chat_model(needed, settings.output_rules_model);
  return needed;
}

DictationInputs read_dictation_inputs(db::Database& database, platform::ISecretStore& secrets) {
  DictationInputs inputs;
  read_tables(inputs, database);
  read_missing_keys(inputs, secrets);
  return inputs;
}

DictationInputs refresh_dictation_inputs(DictationInputs earlier, db::Database& database,
                                         platform::ISecretStore& secrets) {
  if (earlier.read_at) {
    auto reader = database.read();
    const auto now = db::read_change_stamp(*reader);
    if (now && *now == *earlier.read_at) return earlier;
  }
  read_tables(earlier, database);
  read_missing_keys(earlier, secrets);
  return earlier;
}

}  // namespace tamberly::coordinator
