/*
 * Serves the asset table over WebKit's custom URI scheme. register_asset_scheme stores the table
 * pointer, origin and policy in a heap SchemeData that belongs to the scheme registration. Each
 * request goes through answer_asset_request, which decides the status, type, body and policy
 * without touching WebKit, and then through finish, which turns that answer into a WebKit response
 * with its headers.
 */
#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include "core/logging.h"

namespace tamberly::shell {
namespace {

constexpr std::string_view kLogTarget = "tamberly::shell";

// The table is only pointed to, not owned, so it must outlive every request the context can still
// send.
struct SchemeData {
  const AssetTable* assets = nullptr;
  Origin origin;
  std::string content_security_policy;
};

// The body is not copied. A heap copy of the shared_ptr rides along with the GBytes and is deleted
// by its free function, so the string stays alive for as long as WebKit reads the stream. An
// answer without a body, such as a 404, sends the text "Not Found".
void finish(WebKitURISchemeRequest* request, const AssetResponse& answer) {
  auto holder = new std::shared_ptr<const std::string>(answer.body ? answer.body
                                                                   : std::make_shared<const std::string>("Not Found"));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*holder)->data(), (*holder)->size(),
      [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, holder);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The memory stream keeps its own reference to the bytes, so dropping ours here does not free
  // them.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.mime_type.c_str());
  // no-store keeps the web view from reusing a cached copy of an earlier response.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!answer.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

// Starts from the default answer, a plain-text 404. A URI that the origin gives no path for stays
// 404, and so does a path missing from the table. A load failure for a path that is in the table
// means its bytes did not decompress, which gives a 500.
AssetResponse answer_asset_request(const AssetTable& assets, const Origin& origin, std::string_view uri,
                                   std::string_view content_security_policy) {
  AssetResponse answer;
  const auto path = origin.path_of(uri);
  if (!path) return answer;
  auto content = assets.load(*path);
  if (!content) {
    if (assets.contains(*path)) {
      // A damaged table is a build defect; say so loudly, but keep the program running.
      core::logger(kLogTarget)->error("埋め込みファイルを展開できません: {}", content.error());
      answer.status = 500;
    }
    return answer;
  }
  answer.status = 200;
  answer.mime_type = std::string(content->mime_type);
  answer.body = content->bytes;
  // Only HTML documents get the policy header; scripts, styles and other files go out without one.
  if (answer.mime_type.starts_with("text/html")) answer.content_security_policy = content_security_policy;
  return answer;
}

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets, const Origin& origin,
                           std::string content_security_policy) {
  // Freed by the destroy callback passed below when the context drops the scheme.
  auto* data = new SchemeData{&assets, origin, std::move(content_security_policy)};
  webkit_web_context_register_uri_scheme(
      context, origin.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer user_data) {
        const auto* scheme = static_cast<const SchemeData*>(user_data);
        // A null URI is treated as empty text.
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        finish(request,
               answer_asset_request(*scheme->assets, scheme->origin, uri ? uri : "", scheme->content_security_policy));
      },
      data, [](gpointer user_data) { delete static_cast<SchemeData*>(user_data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, origin.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, origin.scheme.c_str());
}

}  // namespace tamberly::shell
