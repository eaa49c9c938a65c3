/*
 * Runs one dictation's audio through transcription, clean-up, translation and formatting.
 * run_transcription_pipeline resolves the effective configuration from the settings and from the
 * category the recording start chose. It then transcribes offline or online with the dictionary as
 * a vocabulary hint, post-processes, translates, and formats the translated text when there is
 * one, otherwise the cleaned text. DictationPipeline holds the validated PipelineServices and
 * hands run to that function. Its prepare repeats the same configuration lookup so it can
 * preconnect to OpenAI ahead of an online run. A transcription or translation error ends the run
 * with its message.
 */
#include "coordinator/dictation_pipeline.h"

#include "coordinator/offline_transcription.h"
#include "coordinator/online_transcription.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "services/post_processor.h"

namespace tamberly::coordinator {
namespace {

constexpr std::string_view kOfflineMode = "offline";

// The category the start of the recording chose, found again by its id; its `enabled` flag does not
// matter any more.
const models::FormatCategory* find_category(const std::vector<models::FormatCategory>& categories,
                                            const std::optional<RecordingContext>& context) {
  // No context (formatting was off) or an empty id means no category was chosen, so the settings
  // apply without overrides.
  if (!context || context->category_id.empty()) return nullptr;
  for (const auto& category : categories) {
    // The first category with the id wins. The pointer refers into `categories`, so it stays valid
    // only as long as that vector lives.
    if (category.id == context->category_id) return &category;
  }
  return nullptr;
}

// The dictionary's display forms in load order joined by ", "; nothing for an empty or unreadable
// dictionary.
std::optional<std::string> vocabulary_hint(const std::vector<models::UserDictionaryEntry>& entries) {
  if (entries.empty()) return std::nullopt;
  std::string hint;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries "Kubernetes" and "gRPC" give "Kubernetes, gRPC".
    if (i > 0) hint.append(", ");
    hint.append(entries[i].display);
  }
  return hint;
}

}  // namespace

// The checks run in order, and only the first missing piece is reported. A value from
// openai.validate() names a problem.
std::expected<void, std::string> PipelineServices::validate() const {
  if (!offline_engine) return std::unexpected("the pipeline needs the offline engine");
  if (!resolve_resource) return std::unexpected("the pipeline needs the resource resolver");
  if (!translation) return std::unexpected("the pipeline needs the translation step");
  if (!format) return std::unexpected("the pipeline needs the format step");
  if (auto problem = openai.validate()) return std::unexpected("OpenAI settings: " + *problem);
  return {};
}

std::expected<PipelineResult, std::string> run_transcription_pipeline(const PipelineServices& services,
                                                                      std::vector<float> samples,
                                                                      const DictationInputs& inputs,
                                                                      std::uint64_t duration_ms) {
  const auto log = core::logger("tamberly::coordinator");

  const models::Settings& settings = inputs.settings;
  const std::vector<models::FormatCategory>& categories = inputs.categories_or_none();
  const std::optional<RecordingContext>& context = inputs.context;
  const models::FormatCategory* category = find_category(categories, context);
  const PipelineConfig config = resolve_pipeline_config(settings, category ? category->overrides : std::nullopt);
  log->info("パイプライン設定解決: mode={}, translation={}, output_lang={}, override={}", config.transcription_mode,
            config.translation_enabled, config.output_language, category ? category->name : "none");

  const std::string& language = settings.transcription_language;
  const bool offline = config.transcription_mode == kOfflineMode;
  // The chosen model is used for transcription and instructions, and is also recorded in the
  // result.
  const std::string& model = offline ? config.offline_model : config.online_model;

  const std::optional<std::string> hint = vocabulary_hint(inputs.dictionary_or_none());
  const std::optional<std::string> instructions =
      build_transcription_instructions(model, settings.format_enabled, inputs.rules, category);

  std::string raw_transcript;
  if (offline) {
    auto text =
        transcribe_offline(*services.offline_engine, services.models_dir, std::move(samples), model, language, hint);
    // An offline error already is a string; an online error is turned into its message() below.
    if (!text) return std::unexpected(std::move(text.error()));
    raw_transcript = std::move(*text);
  } else {
    auto text =
        transcribe_online(services.openai, inputs.api_keys.openai, samples, model, language, hint, instructions);
    if (!text) return std::unexpected(text.error().message());
    raw_transcript = std::move(*text);
  }

  // This gets the dictionary result itself, error included, rather than dictionary_or_none, so a
  // failed read can be seen here.
  std::string cleaned = services::post_process_transcript(inputs.dictionary, services.resolve_resource, raw_transcript,
                                                          config.transcription_mode, language);
  log->info("後処理完了: {} → {} 文字", core::char_count(raw_transcript), core::char_count(cleaned));

  auto translation =
      services.translation->translate_text(cleaned, config, language, settings.translation_prompts, inputs.api_keys);
  if (!translation) return std::unexpected(std::move(translation.error()));

  const std::string& format_input = translation->translated_text ? *translation->translated_text : cleaned;
  // The raw id is passed, not the category found above; it is empty when the context has no
  // category.
  const std::optional<std::string> context_category_id =
      context ? std::optional<std::string>(context->category_id) : std::nullopt;
  std::string output_text =
      services.format->run_format_step(format_input, context_category_id, settings, categories, inputs.rules,
                                       inputs.dictionary_or_none(), inputs.api_keys);

  // original_text is the cleaned transcript before translation and formatting.
  // transcription_language comes from the settings, not from the resolved config.
  return PipelineResult{
      .original_text = std::move(cleaned),
      .output_text = std::move(output_text),
      .transcription_language = language,
      .transcription_mode = config.transcription_mode,
      .transcription_model = model,
      .translated_text = std::move(translation->translated_text),
      .output_language = std::move(translation->output_language),
      .duration_ms = duration_ms,
  };
}

std::expected<std::shared_ptr<DictationPipeline>, std::string> DictationPipeline::create(PipelineServices services) {
  // Validation happens once here, so prepare and run use the services without checking them again.
  if (auto valid = services.validate(); !valid) return std::unexpected(valid.error());
  return std::shared_ptr<DictationPipeline>(new DictationPipeline(std::move(services)));
}

void DictationPipeline::prepare(const DictationInputs& inputs) {
  const models::FormatCategory* category = find_category(inputs.categories_or_none(), inputs.context);
  const PipelineConfig config = resolve_pipeline_config(inputs.settings, category ? category->overrides : std::nullopt);
  // Offline transcription needs no connection, so nothing is readied.
  if (config.transcription_mode == kOfflineMode) return;
  external::openai_preconnect(services_.openai);
}

std::expected<PipelineResult, std::string> DictationPipeline::run(std::vector<float> samples,
                                                                  const DictationInputs& inputs,
                                                                  std::uint64_t duration_ms) {
  return run_transcription_pipeline(services_, std::move(samples), inputs, duration_ms);
}

}  // namespace tamberly::coordinator
