// The application context: the fixed facts about the program that the shell needs before any
// window opens (identity, content-security policy, embedded interface, window icon, updater
// configuration). Every value is a constant of the build; built once at start-up and only read
// afterwards.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/semantic_version.h"
#include "shell/embedded_asset.h"
#include "shell/plugin_grant.h"
#include "shell/web_window.h"

namespace tamberly::app {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // exactly one: "https://<update host>/latest.json"
  std::string public_key;              // base64 of a minisign public-key file (152 characters)
};

struct PackageInfo {
  std::string name = "Tamberly";
  SemanticVersion version;
  std::string authors = "Tamberly";
  std::string description = "Voice input to text - Desktop application";
  std::string package_name = "tamberly";
};

struct ApplicationContext {
  std::string product_name;
  std::string version;  // as configured, "1.0.0"
  std::string identifier;
  std::string content_security_policy;
  // The plugin settings as one JSON object: {"updater": {"endpoints": [...], "pubkey": "..."}}.
  nlohmann::json plugin_settings;
  UpdaterConfig updater;
  // The platform operations each window's page may ask for.
  shell::PluginGrant grant;
  PackageInfo package;
  shell::WindowIcon default_window_icon;
  std::span<const shell::EmbeddedAsset> assets;
};

inline constexpr const char* kProductName = "Tamberly";
inline constexpr const char* kIdentifier = "com.Tamberly.app";

// The policy the program demands of its pages, with the update host's origin allowed for
// connections: "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self' https://HOST".
std::string content_security_policy(const std::string& update_host);

// Builds the context from the build settings and the embedded interface. Fails only on a defect
// of the build (a version, host or key that is not well-formed).
std::expected<ApplicationContext, std::string> generate_context(std::span<const shell::EmbeddedAsset> assets);

// The same from explicit settings (for tests of the checks).
std::expected<ApplicationContext, std::string> generate_context(std::span<const shell::EmbeddedAsset> assets,
                                                                const std::string& version,
                                                                const std::string& update_host,
                                                                const std::string& updater_public_key);

}  // namespace tamberly::app
