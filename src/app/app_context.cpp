/*
 * Checks the build's version, update host and updater key, then fills an ApplicationContext from
 * them plus the fixed product constants, the window grant, the icon and the embedded assets. The
 * overload without settings passes the build_config values to the explicit overload, so both go
 * through the same checks.
 */
#include "app/app_context.h"

#include <fmt/format.h>
#include <glib.h>

#include "app/build_config.h"
#include "app/window_icon.h"
#include "app/window_permissions.h"

namespace tamberly::app {
namespace {

// Accepts only lower-case ASCII letters, digits, hyphens and dots, and rejects an empty name or
// one that starts or ends with a dot: "a.b-c" passes, while "A.b" fails on the capital letter.
bool is_host_name(const std::string& host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

// A minisign public-key file, base64-encoded: a comment line and a key line that decodes to
// "Ed", an 8-byte key id and a 32-byte Ed25519 key.
std::expected<void, std::string> check_minisign_public_key(const std::string& base64) {
  if (base64.size() != 152)
    return std::unexpected(fmt::format("updater key has {} characters, not 152", base64.size()));
  gsize file_size = 0;
  guchar* file = g_base64_decode(base64.c_str(), &file_size);
  const std::string text(reinterpret_cast<const char*>(file), file_size);
  g_free(file);
  // The decoded bytes are copied into a string before the buffer is freed; the file must begin
  // with the untrusted-comment prefix and contain a newline.
  const auto newline = text.find('\n');
  if (!text.starts_with("untrusted comment: ") || newline == std::string::npos) {
    return std::unexpected(std::string("updater key is not a minisign public-key file"));
  }
  // Everything after the first newline is the key line; trailing CR and LF are stripped so the
  // second decode sees only the base64 text.
  std::string key_line = text.substr(newline + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  gsize key_size = 0;
  guchar* key = g_base64_decode(key_line.c_str(), &key_size);
  // 42 bytes is 2 for "Ed", 8 for the key id and 32 for the key; only the length and the "Ed"
  // prefix are checked.
  const bool valid = key_size == 42 && key[0] == 'E' && key[1] == 'd';
  g_free(key);
  if (!valid) return std::unexpected(std::string("updater key line is not an Ed25519 minisign key"));
  return {};
}

}  // namespace

std::string content_security_policy(const std::string& update_host) {
  return "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self' https://" + update_host;
}

std::expected<ApplicationContext, std::string> generate_context(std::span<const shell::EmbeddedAsset> assets,
                                                                const std::string& version,
                                                                const std::string& update_host,
                                                                const std::string& updater_public_key) {
  // The checks run in this order and stop at the first failure, so a bad version is reported even
  // when the host is bad too.
  auto parsed_version = SemanticVersion::parse(version);
  if (!parsed_version) return std::unexpected(parsed_version.error());
  if (!is_host_name(update_host)) return std::unexpected(fmt::format("'{}' is not a host name", update_host));
  if (auto key = check_minisign_public_key(updater_public_key); !key) return std::unexpected(key.error());

  ApplicationContext context;
  context.product_name = kProductName;
  context.version = version;
  context.identifier = kIdentifier;
  context.content_security_policy = content_security_policy(update_host);
  // The endpoint and the key are stored twice: in `updater` and again inside plugin_settings as
  // the updater plugin's JSON.
  context.updater.endpoints = {"https://" + update_host + "/latest.json"};
  context.updater.public_key = updater_public_key;
  context.plugin_settings = {
      {"updater", {{"endpoints", context.updater.endpoints}, {"pubkey", context.updater.public_key}}}};
  context.grant = window_permissions();
  context.package.version = *parsed_version;
  context.default_window_icon = default_window_icon();
  context.assets = assets;
  return context;
}

std::expected<ApplicationContext, std::string> generate_context(std::span<const shell::EmbeddedAsset> assets) {
  return generate_context(assets, build_config::kVersion, build_config::kUpdateHost, build_config::kUpdaterPublicKey);
}

}  // namespace tamberly::app
