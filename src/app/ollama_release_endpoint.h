// Where the program downloads the local language-model server from. The pinned release host,
// unless the environment variable TAMBERLY_OLLAMA_RELEASE_BASE_URL names a server on this machine
// (see loopback_override.h); the release's paths and the pinned checksum are kept.
#pragma once

#include "services/ollama_manager.h"

namespace tamberly::app {

inline constexpr const char* kOllamaReleaseBaseUrlVariable = "TAMBERLY_OLLAMA_RELEASE_BASE_URL";

// The pinned release with `override_base_url` (the variable's value; null: not set) as its host. A
// value that is not a loopback address is logged and ignored.
services::OllamaRelease ollama_release_with_override(const char* override_base_url);

// The same, with the variable read from this process's environment.
services::OllamaRelease program_ollama_release();

}  // namespace tamberly::app
