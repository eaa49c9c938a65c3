/*
 * Checks a page's platform request against a PluginGrant in stages. The operation key must be
 * present in the grant, and then the caller's window label must match one of that operation's glob
 * patterns. For the opener operation, the arguments must also carry a string url that matches an
 * openable pattern and must not name a program. Patterns are matched with GLib's simple matcher,
 * where '*' and '?' are the only wildcards and the whole text must match.
 */
#include "shell/plugin_grant.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace tamberly::shell {
namespace {

constexpr std::string_view kOpenUrl = "plugin:opener|open_url";

bool matches(const std::string& pattern, std::string_view text) {
  // The view is copied to obtain a null-terminated string for the GLib matcher.
  const std::string subject(text);
  return g_pattern_match_simple(pattern.c_str(), subject.c_str()) != FALSE;
}

bool matches_any(const std::vector<std::string>& patterns, std::string_view text) {
  return std::ranges::any_of(patterns, [text](const std::string& pattern) { return matches(pattern, text); });
}

}  // namespace

std::expected<void, std::string> check_plugin_call(const PluginGrant& grant, std::string_view operation,
                                                   std::string_view window_label, const nlohmann::json& args) {
  const auto granted = grant.windows_by_operation.find(operation);
  // Looking up by string_view works because the map's std::less<> comparator is transparent.
  if (granted == grant.windows_by_operation.end()) return std::unexpected(fmt::format("{} not allowed", operation));
  if (!matches_any(granted->second, window_label)) {
    return std::unexpected(fmt::format("{} not allowed on window \"{}\"", operation, window_label));
  }
  if (operation == kOpenUrl) {
    // Non-object args, such as an array or null, are treated like a missing url rather than
    // searched.
    const auto url = args.is_object() ? args.find("url") : args.end();
    if (url == args.end() || !url->is_string()) {
      return std::unexpected(fmt::format("invalid args `url` for command `{}`: expected a string", operation));
    }
    if (!matches_any(grant.openable_urls, url->get<std::string>())) {
      return std::unexpected(fmt::format("Not allowed to open url {}", url->get<std::string>()));
    }
    // The page says what to open, never with which program.
    if (const auto with = args.find("with"); with != args.end() && !with->is_null()) {
      return std::unexpected(fmt::format("Not allowed to open url {} with another program", url->get<std::string>()));
    }
  }
  return {};
}

}  // namespace tamberly::shell
