// Which platform operations ("plugin:window|set_size", "plugin:event|emit", ...) a page may ask the
// shell for. An operation absent from the grant is refused, as is one asked for by a window that
// none of its patterns names. The program's own commands are not subject to the grant.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::shell {

struct PluginGrant {
  // Operation key -> the window labels allowed to call it (glob patterns: '*' and '?').
  std::map<std::string, std::vector<std::string>, std::less<>> windows_by_operation;
  // The addresses "plugin:opener|open_url" may open (glob patterns, e.g. "https://*").
  std::vector<std::string> openable_urls;
};

// Allows `operation` for the window labelled `window_label` with `args`, or says why not. The
// caller has already made sure that the page is the program's own content.
std::expected<void, std::string> check_plugin_call(const PluginGrant& grant, std::string_view operation,
                                                   std::string_view window_label, const nlohmann::json& args);

}  // namespace tamberly::shell
