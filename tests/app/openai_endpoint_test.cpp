// The addresses of the program's outside services: the public ones, or a server on this machine
// named by a TAMBERLY_*_BASE_URL variable (never another host, which would receive a key or serve
// a download).
#include "app/openai_endpoint.h"

#include "app/gemini_endpoint.h"
#include "app/model_hub_endpoint.h"
#include "app/ollama_release_endpoint.h"
#include "app/update_endpoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "log_capture.h"

namespace tamberly::app {
namespace {

TEST(OpenAiEndpoint, OnlyLoopbackAddressesAreAccepted) {
  const struct {
    const char* given;
    std::optional<std::string> accepted;
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://localhost", "https://localhost"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://api.example.com", std::nullopt},
      {"http://127.0.0.1.example.com:80", std::nullopt},
      {"http://localhost@example.com", std::nullopt},
      {"http://127.0.0.1:80@example.com", std::nullopt},
      {"http://127.0.0.1:80/v1", std::nullopt},
      {"http://127.0.0.1:port", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
      {"", std::nullopt},
  };
  // Each failure message names its input, so the failing case shows.
  for (const auto& c : cases) EXPECT_EQ(loopback_base_url(c.given), c.accepted) << c.given;
}

TEST(OpenAiEndpoint, TheVariablePointsTheConfigurationAtALocalServerAndIsIgnoredOtherwise) {
  // Null, as for an unset variable, keeps the public OpenAI address.
  EXPECT_EQ(openai_config_with_override(nullptr).base_url, external::OPENAI_BASE_URL);
  EXPECT_EQ(openai_config_with_override("http://127.0.0.1:4567").base_url, "http://127.0.0.1:4567");

  testing::LogCapture logs;
  EXPECT_EQ(openai_config_with_override("https://elsewhere.example").base_url, external::OPENAI_BASE_URL);
  // A rejected value is not silent: exactly one warning naming the variable is logged.
  EXPECT_EQ(logs.count(spdlog::level::warn, "TAMBERLY_OPENAI_BASE_URL"), 1u);
}

TEST(ModelHubEndpoint, TheVariablePointsModelDownloadsAtALocalServerAndIsIgnoredOtherwise) {
  // For model downloads an empty string means no override; an accepted URL loses its trailing
  // slash.
  EXPECT_EQ(model_download_config_with_override(nullptr).base_url_override, "");
  EXPECT_EQ(model_download_config_with_override("http://127.0.0.1:4567/").base_url_override, "http://127.0.0.1:4567");

  testing::LogCapture logs;
  EXPECT_EQ(model_download_config_with_override("https://hub.example").base_url_override, "");
  EXPECT_EQ(logs.count(spdlog::level::warn, "TAMBERLY_MODEL_HUB_BASE_URL"), 1u);
}

// Each variable as the program reads it: the service's address it gives (or the default's).
struct ServiceVariable {
  const char* variable;
  std::function<std::string(const char*)> address;
};

TEST(ServiceEndpoints, EachVariablePointsItsServiceAtALocalServerAndIsIgnoredOtherwise) {
  const ServiceVariable services[] = {
      {"TAMBERLY_GEMINI_BASE_URL", [](const char* value) { return gemini_config_with_override(value).base_url; }},
      {"TAMBERLY_OLLAMA_RELEASE_BASE_URL",
       [](const char* value) { return ollama_release_with_override(value).url_of("sha256sum.txt"); }},
      {"TAMBERLY_UPDATE_BASE_URL",
       [](const char* value) {
         UpdaterSettings settings;
         // A public manifest address to start from, so that both the endpoint and the transport
         // policy show the override's effect.
         settings.endpoints = {"https://updates.example/latest.json"};
         const UpdaterSettings applied = updater_settings_with_override(settings, value);
         // Plain http only where the manifest is asked on this machine.
         const bool local = applied.endpoints.front().starts_with("http://");
         // Loopback http must be allowed exactly when the resulting endpoint is plain http.
         EXPECT_EQ(applied.transport == TransportPolicy::AllowLoopbackHttp, local);
         return applied.endpoints.front();
       }},
  };
  const std::string expected_local[] = {
      "http://127.0.0.1:4567/v1beta",
      "http://127.0.0.1:4567/ollama/ollama/releases/download/v" + std::string(services::OLLAMA_VERSION) +
          "/sha256sum.txt",
      "http://127.0.0.1:4567/latest.json",
  };
  for (std::size_t i = 0; i < std::size(services); ++i) {
    const auto& service = services[i];
    SCOPED_TRACE(service.variable);
    // The address with nothing set is the reference every rejected value must fall back to.
    const std::string public_address = service.address(nullptr);
    EXPECT_TRUE(public_address.starts_with("https://")) << public_address;
    EXPECT_EQ(service.address("http://127.0.0.1:4567/"), expected_local[i]);

    testing::LogCapture logs;
    // Three rejected values: another host, a loopback address followed by user info for another
    // host, and the empty string. Each logs one warning, hence the count of 3.
    for (const char* elsewhere : {"https://elsewhere.example", "http://127.0.0.1:80@elsewhere.example", ""}) {
      EXPECT_EQ(service.address(elsewhere), public_address) << elsewhere;
    }
    EXPECT_EQ(logs.count(spdlog::level::warn, service.variable), 3u);
  }
  // The release keeps its pinned checksum wherever it comes from.
  EXPECT_EQ(ollama_release_with_override("http://127.0.0.1:4567").archive_sha256,
            services::OllamaRelease::pinned().archive_sha256);
}

}  // namespace
}  // namespace tamberly::app
