// Everything one dictation needs that does not depend on its audio, read before the recording ends
// and handed as one value to the pipeline and the output: the settings, the format categories, the
// prompt rules, the user dictionary, the API keys and what the start learned about the application
// in front.
//
// The flow reads it when a recording starts (the keyring only then) and reads the database part again
// at the stop only when something was written meanwhile; nothing after the stop reads the keyring or
// these tables again.
#pragma once

#include "coordinator/recording_context.h"
#include "db/change_stamp.h"
#include "db/database.h"
#include "db/db_error.h"
#include "models/dictionary.h"
#include "models/format_category.h"
#include "models/rules.h"
#include "models/settings.h"
#include "platform/secret_store.h"
#include "services/language_model_access.h"

#include <optional>
#include <vector>

namespace tamberly::coordinator {

// Which keys the dictation's models may use: OpenAI for online transcription and for OpenAI chat
// models, Gemini for "gemini-" chat models, across the settings and every category's overrides.
struct NeededKeys {
  bool openai = false;
  bool gemini = false;
};
NeededKeys needed_keys(const models::Settings& settings, const std::vector<models::FormatCategory>& categories);

struct DictationInputs {
  // Unreadable settings are the defaults (the dictation is never refused over them).
  models::Settings settings;
  // A failed read keeps its error: the start logs it, the pipeline works without categories.
  db::DbResult<std::vector<models::FormatCategory>> categories;
  std::vector<models::PromptRule> rules;  // unreadable: none
  // A failed read keeps its error: the clean-up warns, the other steps work without a dictionary.
  db::DbResult<std::vector<models::UserDictionaryEntry>> dictionary;
  services::ApiKeys api_keys;
  NeededKeys keys_read;  // which of the keys were read from the store
  // The recording's context (nothing when formatting was off at the start).
  std::optional<RecordingContext> context;
  // The database's state when the tables above were read; nothing when it could not be told.
  std::optional<db::ChangeStamp> read_at;

  // The categories, empty when they could not be read.
  const std::vector<models::FormatCategory>& categories_or_none() const;
  const std::vector<models::UserDictionaryEntry>& dictionary_or_none() const;
};

// The settings, categories, rules and dictionary from one snapshot on a read connection, and the keys
// the configuration needs from `secrets`.
DictationInputs read_dictation_inputs(db::Database& database, platform::ISecretStore& secrets);

// `earlier` as it should go into the processing at the stop: unchanged when nothing was written to
// the database since it was read; otherwise with the tables read again, keeping the keys already
// read and reading only a key the new configuration needs and the start did not read.
DictationInputs refresh_dictation_inputs(DictationInputs earlier, db::Database& database,
                                         platform::ISecretStore& secrets);

}  // namespace tamberly::coordinator
