// The dictation as the running program wires it: the coordinator's thread over the audio capture,
// with the program's dictation flow (settings, preflight, the application in front, notifications),
// the transcription pipeline with its translation and format steps, the X11 output, the feedback
// sounds and the tray icon's refresh.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/audio_capture.h"
#include "coordinator/transcription_coordinator.h"
#include "coordinator/tray_icon.h"
#include "core/event_sink.h"
#include "core/runtime.h"
#include "db/database.h"
#include "external/gemini_client.h"
#include "external/openai_client.h"
#include "platform/secret_store.h"
#include "services/offline_transcription.h"
#include "services/ollama_server.h"

namespace tamberly::app {

struct DictationStartup {
  std::shared_ptr<db::Database> database;
  std::shared_ptr<platform::ISecretStore> secrets;                        // the API keys
  external::OpenAiConfig openai;                                          // where the OpenAI API is reached
  external::GeminiConfig gemini;                                          // where the Gemini API is reached
  std::filesystem::path models_dir;                                       // the model manager's folder
  std::shared_ptr<services::IOfflineTranscriptionEngine> offline_engine;  // the offline branch's engine
  std::shared_ptr<core::IEventSink> events;                               // to the web interface
  std::shared_ptr<coordinator::ITrayIcon> tray;
  std::shared_ptr<services::IOllamaServer> ollama_server;  // started before an offline translation
  // Runs the processing and the output; must outlive the coordinator's thread and every processing.
  core::Runtime* runtime = nullptr;
};

// Builds the dictation's services and starts the thread "coordinator", which takes `capture` over.
// Fails with the reason (the X display cannot be reached for the output, the thread cannot start).
std::expected<coordinator::CoordinatorThread, std::string> start_dictation(DictationStartup startup,
                                                                           audio::AudioCapture capture);

}  // namespace tamberly::app
