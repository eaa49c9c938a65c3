/*
 * Decides whether an address belongs to the origin by parsing it with GLib's URI parser and
 * comparing its parts; contains is just whether path_of found a path.
 */
#include "shell/origin.h"

#include <glib.h>

namespace tamberly::shell {

std::optional<std::string> Origin::path_of(std::string_view uri) const {
  GError* error = nullptr;
  // The view is copied into a std::string because the parser needs a null-terminated string.
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<std::string> path;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // The comparison is exact and case-sensitive; a port of -1 means none was written, so any
  // explicit port or user part rejects the address.
  if (scheme != nullptr && host != nullptr && this->scheme == scheme && this->host == host &&
      g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr) {
    path = g_uri_get_path(parsed);
    if (path->empty()) path = "/";
  }
  g_uri_unref(parsed);
  return path;
}

bool Origin::contains(std::string_view uri) const {
  return path_of(uri).has_value();
}

}  // namespace tamberly::shell
