/*
 * Produces the pinned local-server release, swapping only its base_url for a loopback
 * TAMBERLY_OLLAMA_RELEASE_BASE_URL value; an unset or refused value leaves the pinned release as
 * it is.
 */
#include "app/ollama_release_endpoint.h"

#include <cstdlib>

#include "app/loopback_override.h"

namespace tamberly::app {

services::OllamaRelease ollama_release_with_override(const char* override_base_url) {
  services::OllamaRelease release = services::OllamaRelease::pinned();
  if (auto local = loopback_override(kOllamaReleaseBaseUrlVariable, override_base_url, "Ollamaのダウンロード元")) {
    release.base_url = std::move(*local);
  }
  return release;
}

services::OllamaRelease program_ollama_release() {
  return ollama_release_with_override(std::getenv(kOllamaReleaseBaseUrlVariable));
}

}  // namespace tamberly::app
