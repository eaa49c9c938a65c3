// The local Ollama server as the dictation needs it: made sure to answer before a request that needs
// it. The server manager implements it; tests pass a fake.
#pragma once

#include "core/app_error.h"

namespace tamberly::services {

class IOllamaServer {
 public:
  virtual ~IOllamaServer() = default;

  // Returns once a local server answers, starting the program's own server when none does. Fails with
  // AppError::OllamaServer saying why (not installed, start timed out, an outside server that hangs).
  // Blocks its thread.
  virtual core::AppResult<void> ensure_ollama_server() = 0;
};

}  // namespace tamberly::services
