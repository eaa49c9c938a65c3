// The two small entry points that put the Ollama manager to work: the start-up task (install or
// migrate the executable when needed, start the server, report its version; log target
// "tamberly") and the status the web interface asks for.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>

#include "core/event_sink.h"
#include "db/database.h"
#include "services/ollama_manager.h"

namespace tamberly::services {

// What the start-up saw in the Ollama folder before it spawned the task.
enum class LegacyExecutable { Absent, Present };
struct OllamaStartupFlags {
  // Present only when the pinned executable is missing and the older layout's exists.
  LegacyExecutable legacy = LegacyExecutable::Absent;
  ServerInstalled installed = ServerInstalled::No;
};

// The flags as the start-up computes them from the folder now.
OllamaStartupFlags read_ollama_startup_flags(const std::filesystem::path& ollama_dir);

// Migrates (older layout) or installs (nothing installed) the executable, then makes sure the
// server runs and logs its version. Every failure ends in a warning; nothing is reported to anybody.
// Blocking: spawn it on the runtime.
void ollama_startup_task(OllamaManager& manager, core::IEventSink& events, OllamaStartupFlags flags);

struct OllamaStatus {
  bool binary_installed = false;
  bool server_running = false;              // false without asking when not installed
  bool model_available = false;             // the translation model is listed
  std::string current_model;                // the translation model tested
  bool formatting_model_available = false;  // the formatting model is listed
};

// {"binaryInstalled", "serverRunning", "modelAvailable", "currentModel", "formattingModelAvailable"}.
nlohmann::ordered_json to_json(const OllamaStatus& status);

// Reads the two model settings (defaults when missing or not a JSON string) on a read connection, then asks
// the file system and, only when installed, the server. Never fails.
OllamaStatus ollama_get_status(db::Database& database, OllamaManager& manager);

}  // namespace tamberly::services
