// The local language-model server's commands: its status, the download of its executable, the pull
// of a model and the cancellation of a running download or pull. Log target
// "tamberly::commands::ollama_commands".
#pragma once

#include <string_view>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "services/ollama_manager.h"

namespace tamberly::commands {

// Downloads and installs the executable, then starts the server whatever the settings say (the user
// asked for it): "starting" before the start, "complete" at the end. A failed start is only a
// warning; a failed download answers its error without either event.
core::AppResult<void> ollama_download_binary(services::OllamaManager& manager, core::IEventSink& events);

// Pulls `model_name` into the server (started when needed).
core::AppResult<void> ollama_pull_model(services::OllamaManager& manager, core::IEventSink& events,
                                        std::string_view model_name);

// Asks the running download or pull to stop; answers at once.
void ollama_cancel_operation(services::OllamaManager& manager);

}  // namespace tamberly::commands
