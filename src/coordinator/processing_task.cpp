#include "coordinator/processing_task.h"

#include "coordinator/failure_notification.h"
#include "coordinator/notification_codes.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "db/history_repo.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <utility>

namespace tamberly::coordinator {
namespace {

using PipelineOutcome = std::expected<PipelineResult, std::string>;

// Emits `event`; a failed emission is logged as a warning and changes nothing else.
void emit_or_warn(core::IEventSink& events, std::string_view event, const nlohmann::json& payload) {
  try {
    events.emit(event, payload);
  } catch (const std::exception& error) {
    core::logger("tamberly::coordinator")->warn("{}イベントの発行に失敗: {}", event, error.what());
  }
}

// The pipeline on the blocking pool, waited for until it answers. One that takes longer than
// `notice_after` is logged once and still awaited: its result is the user's dictation, late or not.
// An exception becomes an error text like any other failure.
PipelineOutcome run_pipeline(const DictationServices& services, std::chrono::milliseconds notice_after,
                             ProcessingJob& job, const std::shared_ptr<const DictationInputs>& inputs) {
  auto future = services.runtime->spawn_blocking(
      [pipeline = services.pipeline, samples = std::move(job.samples), inputs,
       duration_ms = job.duration_ms]() mutable { return pipeline->run(std::move(samples), *inputs, duration_ms); });
  if (future.wait_for(notice_after) == std::future_status::timeout) {
    core::logger("tamberly::coordinator")
        ->warn("文字起こしパイプラインが{:g}秒を過ぎても処理中です。結果を待ち続けます",
               static_cast<double>(notice_after.count()) / 1000.0);
    future.wait();
  }
  try {
    return future.get();
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("文字起こしパイプラインが異常終了しました: {}", error.what()));
  } catch (...) {
    return std::unexpected(std::string("文字起こしパイプラインが異常終了しました: 不明な例外"));
  }
}

void report_failure(const DictationServices& services, const DictationInputs& inputs, const std::string& error_text) {
  core::logger("tamberly::coordinator")->error("文字起こしパイプラインでエラー: {}", error_text);
  const auto code = classify_error_text(error_text);
  emit_or_warn(*services.events, kTranscriptionErrorEvent, notification_code_text(code));
  show_failure_notification(*services.notifier, failure_notification(code, inputs.settings.language, error_text));
}

void store_in_history(db::Database& database, const PipelineResult& result) {
  auto log = core::logger("tamberly::coordinator");
  auto guard = database.lock();
  auto stored = db::insert_history_entry(
      *guard, db::NewHistoryEntry{result.original_text, result.translated_text, result.output_text,
                                  result.transcription_language, result.output_language, result.transcription_mode,
                                  result.transcription_model, result.duration_ms});
  if (stored) {
    log->info("履歴に保存しました: {}", stored->id);
  } else {
    // The dictation is still announced and delivered: losing the history row must not lose the text.
    log->error("履歴の保存に失敗: {}", stored.error().message);
  }
}

using Delivery = std::future<core::AppResult<OutputOutcome>>;

// Hands the text to the output on the blocking pool and returns at once.
Delivery start_delivery(const DictationServices& services, const models::Settings& settings, const std::string& text,
                        std::shared_ptr<OutputPreparation> preparation) {
  OutputRequest request{text, settings.paste_method, settings.clipboard_handling, settings.auto_submit_key,
                        std::move(preparation)};
  return services.runtime->spawn_blocking([output = services.output, request = std::move(request)]() mutable {
    return output->output_text(std::move(request));
  });
}

void finish_delivery(const DictationServices& services, const models::Settings& settings, Delivery& delivery) {
  auto log = core::logger("tamberly::coordinator");
  try {
    const auto delivered = delivery.get();
    if (!delivered) {
      log->error("テキストのペーストに失敗: {}", delivered.error().message());
    } else if (*delivered == OutputOutcome::LeftOnClipboard) {
      show_failure_notification(*services.notifier, paste_not_fetched_notification(settings.language));
    }
  } catch (const std::exception& error) {
    log->error("ペーストタスクがパニック: {}", error.what());
  } catch (...) {
    log->error("ペーストタスクがパニック: {}", "不明な例外");
  }
}

void complete(const DictationServices& services, const DictationInputs& inputs, const PipelineResult& result,
              std::shared_ptr<OutputPreparation> output_preparation) {
  auto log = core::logger("tamberly::coordinator");
  log->info("文字起こしパイプライン完了: {} 文字", core::char_count(result.output_text));
  // The text goes out while the history row is written: the write waits for the disk, and the user
  // waits for the text.
  std::optional<Delivery> delivery;
  try {
    delivery = start_delivery(services, inputs.settings, result.output_text, std::move(output_preparation));
  } catch (const std::exception& error) {
    log->error("ペーストタスクがパニック: {}", error.what());
  }
  store_in_history(*services.database, result);
  emit_or_warn(*services.events, kTranscriptionCompleteEvent, result.output_text);
  if (delivery) finish_delivery(services, inputs.settings, *delivery);
  // The player reads the `sound_effect` setting itself.
  services.sounds->play_sound(services::SoundEffect::Complete);
}

}  // namespace

void run_processing_task(const DictationServices& services, const DictationConfig& config, ProcessingJob job,
                         std::shared_ptr<const DictationInputs> inputs,
                         std::shared_ptr<OutputPreparation> output_preparation) {
  auto log = core::logger("tamberly::coordinator");
  try {
    auto outcome = run_pipeline(services, config.slow_pipeline_notice_ms, job, inputs);
    if (outcome) {
      complete(services, *inputs, *outcome, std::move(output_preparation));
    } else {
      output_preparation.reset();  // nothing will be pasted: stop keeping the clipboard's copy
      report_failure(services, *inputs, outcome.error());
    }
  } catch (const std::exception& error) {
    log->error("文字起こし処理が異常終了しました: {}", error.what());
  } catch (...) {
    log->error("文字起こし処理が異常終了しました: {}", "不明な例外");
  }
  // Until this runs no new recording can start, so it runs on every path.
  finish_processing(*services.events, *services.tray, *job.state);
}

}  // namespace tamberly::coordinator
