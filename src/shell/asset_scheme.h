// Serving the embedded interface under the program's own URI scheme (tamberly://localhost/…):
// "/" is "/index.html", every HTML document carries the content-security policy as a response
// header, and anything outside the table is answered 404.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/asset_table.h"
#include "shell/origin.h"

namespace tamberly::shell {

struct AssetResponse {
  int status = 404;
  std::string mime_type = "text/plain; charset=utf-8";
  std::shared_ptr<const std::string> body;
  std::string content_security_policy;  // empty: no policy header
};

// The answer to a request for `uri` (pure; what the scheme handler sends).
AssetResponse answer_asset_request(const AssetTable& assets, const Origin& origin, std::string_view uri,
                                   std::string_view content_security_policy);

// Registers the scheme on `context` (as a secure, CORS-enabled scheme so module scripts load).
// `assets` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets, const Origin& origin,
                           std::string content_security_policy);

}  // namespace tamberly::shell
