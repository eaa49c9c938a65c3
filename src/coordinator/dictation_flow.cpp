#include "coordinator/dictation_flow.h"

#include "coordinator/failure_notification.h"
#include "coordinator/notification_codes.h"
#include "coordinator/processing_task.h"
#include "core/logging.h"
#include "services/context_detector.h"
#include "services/model_catalog.h"
#include "services/settings_service.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

namespace tamberly::coordinator {
namespace {

// Whether the configured transcription can work at all; the code that tells the user why not.
std::optional<NotificationCode> preflight_check(const DictationServices& services, const DictationInputs& inputs) {
  auto log = core::logger("tamberly::coordinator");
  const models::Settings& settings = inputs.settings;
  if (settings.transcription_mode == "online") {
    const auto& key = inputs.api_keys.openai;
    if (!key || key->empty()) {
      log->warn("プリフライトチェック失敗: APIキー未設定");
      return NotificationCode::ApiError;
    }
  } else if (settings.transcription_mode == "offline") {
    if (!services::is_offline_model_downloaded(services.models_dir, settings.offline_model)) {
      log->warn("プリフライトチェック失敗: オフラインモデル未DL ({})", settings.offline_model);
      return NotificationCode::ModelNotDownloaded;
    }
  }
  return std::nullopt;
}

// The application in front and its format category; nothing when the categories cannot be read.
std::optional<RecordingContext> detect_context(const DictationServices& services, const DictationInputs& inputs) {
  auto log = core::logger("tamberly::coordinator");
  const auto& categories = inputs.categories;
  if (!categories) {
    log->warn("フォーマットカテゴリの読み込みに失敗: {}", categories.error().message);
    return std::nullopt;
  }
  const auto foreground = services::read_foreground_context(*services.foreground);
  auto category_id = services::choose_format_category(foreground, *categories).value_or(std::string());
  log->info("コンテキスト検出: process={}, title={}, category={}", foreground.process_name, foreground.title,
            category_id);
  return RecordingContext{foreground.process_name, foreground.title, std::move(category_id)};
}

}  // namespace

std::expected<void, std::string> DictationServices::validate() const {
  if (!database) return std::unexpected("dictation: no database");
  if (!secrets) return std::unexpected("dictation: no secret store");
  if (!foreground) return std::unexpected("dictation: no foreground window reader");
  if (!events) return std::unexpected("dictation: no event sink");
  if (!notifier) return std::unexpected("dictation: no notifier");
  if (!tray) return std::unexpected("dictation: no tray icon");
  if (!sounds) return std::unexpected("dictation: no sound player");
  if (!pipeline) return std::unexpected("dictation: no transcription pipeline");
  if (!output) return std::unexpected("dictation: no text output");
  if (!runtime) return std::unexpected("dictation: no runtime");
  return {};
}

std::expected<void, std::string> DictationConfig::validate() const {
  if (slow_pipeline_notice_ms.count() <= 0) {
    return std::unexpected("dictation: slow_pipeline_notice_ms must be positive");
  }
  return {};
}

std::expected<std::shared_ptr<DictationFlow>, std::string> DictationFlow::create(DictationServices services,
                                                                                 DictationConfig config) {
  if (auto valid = services.validate(); !valid) return std::unexpected(valid.error());
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  return std::shared_ptr<DictationFlow>(new DictationFlow(std::move(services), config));
}

std::optional<RecordingPlan> DictationFlow::prepare_recording() {
  // Settings that cannot be read give the defaults; the start goes on. The lock is held only for
  // the reads, not across the keyring and the window system.
  pending_inputs_ = read_dictation_inputs(*services_.database, *services_.secrets);
  const models::Settings& settings = pending_inputs_->settings;
  if (const auto refused = preflight_check(services_, *pending_inputs_)) {
    // The web interface has its own text for the code; a window that cannot take the event changes
    // nothing here.
    try {
      services_.events->emit(kTranscriptionErrorEvent, notification_code_text(*refused));
    } catch (const std::exception&) {
    }
    show_failure_notification(*services_.notifier, failure_notification(*refused, settings.language));
    pending_inputs_.reset();
    return std::nullopt;
  }

  // The window in front is read only when formatting wants it.
  auto context = settings.format_enabled ? detect_context(services_, *pending_inputs_) : std::nullopt;
  start_preparations(context);
  return RecordingPlan{settings.silence_threshold_sec, settings.silence_auto_stop, settings.microphone_device_id,
                       std::move(context)};
}

void DictationFlow::start_preparations(const std::optional<RecordingContext>& context) {
  const models::Settings& settings = pending_inputs_->settings;
  // Both only save time later: a failure here costs the dictation nothing.
  try {
    pending_output_ = services_.output->prepare_output(settings.paste_method, settings.clipboard_handling);
  } catch (const std::exception& error) {
    core::logger("tamberly::coordinator")->warn("出力の準備に失敗: {}", error.what());
  }
  try {
    auto inputs = std::make_shared<DictationInputs>(*pending_inputs_);
    inputs->context = context;
    (void)services_.runtime->spawn_blocking(
        [pipeline = services_.pipeline, inputs = std::move(inputs)] { pipeline->prepare(*inputs); });
  } catch (const std::exception& error) {
    core::logger("tamberly::coordinator")->warn("文字起こしの準備に失敗: {}", error.what());
  }
}

void DictationFlow::recording_start_failed(const core::AppError& error) {
  const auto text = error.message();
  const auto code = classify_error_text(text);
  try {
    services_.events->emit(kTranscriptionErrorEvent, notification_code_text(code));
  } catch (const std::exception& emit_error) {
    core::logger("tamberly::coordinator")->warn("transcription-errorイベントの発行に失敗: {}", emit_error.what());
  }
  const auto language = pending_inputs_ ? pending_inputs_->settings.language
                                        : services::load_settings_blocking(*services_.database).language;
  pending_inputs_.reset();
  pending_output_.reset();
  // The error text adds what the body does not already say (which device, what failed).
  const auto detail = text == notification_text(code, "ja").body ? std::string() : text;
  show_failure_notification(*services_.notifier, failure_notification(code, language, detail));
}

void DictationFlow::process_recording(ProcessingJob job) {
  // What the start read, read again only where something was written while the user spoke.
  auto inputs = pending_inputs_
                    ? refresh_dictation_inputs(std::move(*pending_inputs_), *services_.database, *services_.secrets)
                    : read_dictation_inputs(*services_.database, *services_.secrets);
  pending_inputs_.reset();
  inputs.context = job.context;
  services_.runtime->spawn("process_recording", [services = services_, config = config_, job = std::move(job),
                                                 inputs = std::make_shared<const DictationInputs>(std::move(inputs)),
                                                 output = std::move(pending_output_)]() mutable {
    run_processing_task(services, config, std::move(job), std::move(inputs), std::move(output));
  });
}

void DictationFlow::recording_discarded() {
  pending_inputs_.reset();
  pending_output_.reset();
}

}  // namespace tamberly::coordinator
