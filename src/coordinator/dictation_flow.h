// The program's dictation steps around the coordinator's state machine (IRecordingFlow):
//
//   start   read what the dictation needs besides its audio (DictationInputs: settings, categories,
//           rules, dictionary, API keys); check that the configured transcription can work (the
//           OpenAI key for "online", a downloaded model for "offline") and otherwise tell the user
//           through "transcription-error" and a desktop notification; with formatting on, learn the
//           application in front and its format category. Then, while the user speaks, the output
//           readies itself (reads the clipboard's content it will put back) and the pipeline too
//           (opens the connection to the transcription service), in the background.
//   failed  a microphone that did not start is reported the same way.
//   discard a recording that is not processed lets go of what its start readied.
//   process at the stop, read the database part of the inputs again only if something was written
//           meanwhile; then run the transcription pipeline with them on the task pool, store the
//           dictation in the history, announce it ("transcription-complete"), deliver the text to
//           the application in front and play the completion sound; a failed pipeline is announced
//           with its code and a notification instead. The state goes back to Idle on every path.
//
// Thread-safety: the coordinator calls the flow from its own thread, one call at a time; the
// processing runs on the task pool with its own copies of the services.
#pragma once

#include "coordinator/dictation_inputs.h"
#include "coordinator/recording_flow.h"
#include "coordinator/text_output.h"
#include "coordinator/transcription_pipeline.h"
#include "coordinator/tray_icon.h"
#include "core/event_sink.h"
#include "core/runtime.h"
#include "db/database.h"
#include "platform/desktop_windows.h"
#include "platform/notifier.h"
#include "platform/secret_store.h"
#include "services/sound_player.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tamberly::coordinator {

// Everything the dictation reaches outside itself.
struct DictationServices {
  std::shared_ptr<db::Database> database;
  std::shared_ptr<platform::ISecretStore> secrets;          // the OpenAI key
  std::filesystem::path models_dir;                         // where downloaded offline models live
  std::shared_ptr<platform::IForegroundWindow> foreground;  // the application in front
  std::shared_ptr<core::IEventSink> events;
  std::shared_ptr<platform::INotifier> notifier;
  std::shared_ptr<ITrayIcon> tray;
  std::shared_ptr<services::ISoundPlayer> sounds;
  std::shared_ptr<ITranscriptionPipeline> pipeline;
  std::shared_ptr<ITextOutput> output;
  // Runs the processing (task pool), the pipeline and the output (blocking pool). Not owned: it must
  // outlive the flow, and destroying it waits for the processing that still runs.
  core::Runtime* runtime = nullptr;

  // Says which service is missing.
  std::expected<void, std::string> validate() const;
};

struct DictationConfig {
  // After this long the processing logs that the pipeline is still working, and goes on waiting
  // for it: a long recording on a large offline model on a slow CPU takes many minutes, and what
  // the user said is never thrown away. Every network step of the pipeline has its own time limit,
  // so the pipeline always answers; until it does the state stays "processing", which the widget
  // and the tray icon show.
  std::chrono::milliseconds slow_pipeline_notice_ms{std::chrono::minutes(10)};

  std::expected<void, std::string> validate() const;
};

class DictationFlow final : public IRecordingFlow {
 public:
  // Fails when a service is missing or the configuration is invalid.
  static std::expected<std::shared_ptr<DictationFlow>, std::string> create(DictationServices services,
                                                                           DictationConfig config = {});

  std::optional<RecordingPlan> prepare_recording() override;
  void recording_start_failed(const core::AppError& error) override;
  void process_recording(ProcessingJob job) override;
  void recording_discarded() override;

 private:
  DictationFlow(DictationServices services, DictationConfig config) : services_(std::move(services)), config_(config) {}

  // Starts the output's and the pipeline's preparation for the recording that starts now.
  void start_preparations(const std::optional<RecordingContext>& context);

  DictationServices services_;
  DictationConfig config_;
  // Read by the start of the recording that runs now, for its processing.
  std::optional<DictationInputs> pending_inputs_;
  // What the output readied for that recording; handed to its processing.
  std::shared_ptr<OutputPreparation> pending_output_;
};

}  // namespace tamberly::coordinator
