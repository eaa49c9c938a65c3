// The OpenAI address the program uses: the public one, or a server on this machine named by
// TAMBERLY_OPENAI_BASE_URL (never another host, which would receive the user's key).
#include "app/openai_endpoint.h"

#include "app/model_hub_endpoint.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(loopback_base_url(c.given), c.accepted) << c.given;
}

TEST(OpenAiEndpoint, TheVariablePointsTheConfigurationAtALocalServerAndIsIgnoredOtherwise) {
  EXPECT_EQ(openai_config_with_override(nullptr).base_url, external::OPENAI_BASE_URL);
  EXPECT_EQ(openai_config_with_override("http://127.0.0.1:4567").base_url, "http://127.0.0.1:4567");

  testing::LogCapture logs;
  EXPECT_EQ(openai_config_with_override("https://elsewhere.example").base_url, external::OPENAI_BASE_URL);
  EXPECT_EQ(logs.count(spdlog::level::warn, "TAMBERLY_OPENAI_BASE_URL"), 1u);
}

TEST(ModelHubEndpoint, TheVariablePointsModelDownloadsAtALocalServerAndIsIgnoredOtherwise) {
  EXPECT_EQ(model_download_config_with_override(nullptr).base_url_override, "");
  EXPECT_EQ(model_download_config_with_override("http://127.0.0.1:4567/").base_url_override, "http://127.0.0.1:4567");

  testing::LogCapture logs;
  EXPECT_EQ(model_download_config_with_override("https://hub.example").base_url_override, "");
  EXPECT_EQ(logs.count(spdlog::level::warn, "TAMBERLY_MODEL_HUB_BASE_URL"), 1u);
}

}  // namespace
}  // namespace tamberly::app
