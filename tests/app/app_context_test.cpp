/*
 * Tests that generate_context builds the identity, security policy and updater settings from a
 * version, an update host and a key. It also checks that the build settings alone give a valid
 * context, that malformed inputs are refused with exact messages, and that the default window icon
 * has the expected size and corners.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include "app/ui_assets.h"
#include "app/window_icon.h"

namespace tamberly::app {
namespace {

// A minisign public-key file, base64-encoded (a key made for this test only).
constexpr const char* kTestKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREUyMjAzMEY1RkQ4ODczMwpSV1F6aDloZkR3TWkzdlNDcCtIQjRxUXBjb01E"
    "aEhYa3ZCWXo4WWFtd3FKMllLdy9pYjZYZlc0Rgo=";

TEST(ApplicationContext, CarriesTheProgramsIdentityPolicyAndUpdater) {
  // The host appears twice below: as an https source in the policy and as the base of the
  // updater's single latest.json endpoint.
  auto context = generate_context(embedded_ui_assets(), "1.0.0", "updates.example.org", kTestKey);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->product_name, "Tamberly");
  EXPECT_EQ(context->version, "1.0.0");
  EXPECT_EQ(context->identifier, "com.Tamberly.app");
  EXPECT_EQ(context->package.version.text(), "1.0.0");
  EXPECT_EQ(context->package.name, "Tamberly");
  EXPECT_EQ(context->package.description, "Voice input to text - Desktop application");
  EXPECT_EQ(context->package.package_name, "tamberly");
  EXPECT_EQ(context->content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self' https://updates.example.org");
  EXPECT_EQ(context->plugin_settings,
            (nlohmann::json{
                {"updater", {{"endpoints", {"https://updates.example.org/latest.json"}}, {"pubkey", kTestKey}}}}));
  EXPECT_EQ(context->assets.size(), embedded_ui_assets().size());
}

TEST(ApplicationContext, BuildSettingsMakeAValidContext) {
  auto context = generate_context(embedded_ui_assets());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->version, "1.0.0");
  ASSERT_EQ(context->updater.endpoints.size(), 1u);
  EXPECT_TRUE(context->updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(context->updater.endpoints[0].ends_with("/latest.json"));
  // 152 is the length the key must have, as the refusal message for a three-character key states.
  EXPECT_EQ(context->updater.public_key.size(), 152u);
}

TEST(ApplicationContext, RefusesSettingsThatAreNotWellFormed) {
  struct Case {
    const char* version;
    const char* host;
    std::string key;
    const char* error;
  };
  // Each case breaks one input: a version with two parts, a host with a path, an empty host, a key
  // that is too short, and a key of the right length that is not a minisign public-key file.
  const Case cases[] = {
      {"1.0", "updates.example.org", kTestKey, "'1.0' is not a semantic version"},
      {"1.0.0", "updates.example.org/evil", kTestKey, "'updates.example.org/evil' is not a host name"},
      {"1.0.0", "", kTestKey, "'' is not a host name"},
      {"1.0.0", "updates.example.org", "abc", "updater key has 3 characters, not 152"},
      {"1.0.0", "updates.example.org", std::string(152, 'A'), "updater key is not a minisign public-key file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto context = generate_context(embedded_ui_assets(), c.version, c.host, c.key);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), c.error);
  }
}

TEST(WindowIcon, IsA32By32OpaqueIconWithTransparentCorners) {
  const auto icon = default_window_icon();
  EXPECT_EQ(icon.width_px, 32);
  EXPECT_EQ(icon.height_px, 32);
  // 32 by 32 pixels at 4 bytes of RGBA each gives 4096 bytes.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixels are stored row by row with alpha as the last of four bytes, so pixel (16, 2) sits at
  // (2*32+16)*4+3 = 323.
  const auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);      // rounded corner
  EXPECT_EQ(alpha(16, 2), 0xff);  // inside
  EXPECT_EQ(alpha(31, 16), 0xff);
}

}  // namespace
}  // namespace tamberly::app
