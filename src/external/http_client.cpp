/*
 * Wraps libcurl easy handles to send one HTTP request and collect its status, headers and body.
 * perform checks the client config and the request headers, takes a handle from the connection
 * pool or makes a new one, and sets its options. It points the body, header and progress callbacks
 * at a Transfer on its own stack. The callbacks record why they ended a transfer in Transfer's
 * flags, and classify reads those flags to turn a CURLcode into an HttpErrorKind. send buffers the
 * body up to a limit, while send_streaming hands 2xx chunks to a sink and reports the head and
 * progress as they arrive.
 */
#include "external/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace tamberly::external {
namespace {

// Cap on the error body kept in streaming mode for a non-2xx answer; with 60 KiB already stored, a
// 10 KiB chunk adds only 4 KiB.
constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

// curl_global_init has to run once, before any handle is used; call_once lets the first caller on
// any thread do it.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters that free the header list and the MIME form on every return path of perform.
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// State shared with the libcurl callbacks of one transfer.
struct Transfer {
  // The easy handle being performed; the callbacks use it to ask for the status and the announced
  // length.
  CURL* handle = nullptr;
  // Points into perform's arguments and lives only as long as that call; a null sink means
  // buffered mode.
  const HttpRequest* request = nullptr;
  const BodySink* sink = nullptr;
  const ProgressCallback* progress = nullptr;
  const HeadCallback* head = nullptr;
  // Filled while the transfer runs; its status is set only after curl_easy_perform succeeds.
  HttpResponse response;
  // Limit for a buffered body; the request's own value wins over the config's.
  std::size_t max_body_bytes = 0;
  // Set by a callback just before it aborts, so classify can tell why libcurl failed.
  bool body_too_large = false;
  bool sink_refused = false;
  bool cancelled = false;
  // Makes the length announcement to the progress callback go out once per request.
  bool body_started = false;
  bool head_reported = false;  // of the answer being received; trailers end with a blank line too
};

// Either the stop token or the optional atomic flag cancels; the flag is read with relaxed order
// and only decides whether to abort.
bool stop_requested(const HttpRequest& request) {
  return request.stop.stop_requested() ||
         (request.cancel_flag != nullptr && request.cancel_flag->load(std::memory_order_relaxed));
}

// libcurl calls this for each body chunk, and any return other than size*count aborts. In buffered
// mode the size check comes before appending: with a 1000-byte limit, 900 bytes stored and a
// 200-byte chunk, the transfer fails and nothing more is stored.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string_view chunk(data, bytes);
  if (transfer->sink == nullptr) {
    if (transfer->response.body.size() + bytes > transfer->max_body_bytes) {
      transfer->body_too_large = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer->response.body.append(chunk);
    return bytes;
  }
  // In streaming mode the status chooses the path: only 2xx chunks reach the sink.
  long status = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status <= 299) {
    if (!transfer->body_started) {
      transfer->body_started = true;
      // The length the answer states is known now; tell the caller before the first chunk, which
      // may arrive before libcurl's next progress report.
      curl_off_t length = -1;
      curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && transfer->progress != nullptr && *transfer->progress) {
        (*transfer->progress)(TransferProgress{0, static_cast<std::uint64_t>(length), 0, 0});
      }
    }
    if (!(*transfer->sink)(chunk)) {
      transfer->sink_refused = true;
      return 0;  // anything but `bytes` ends the transfer with CURLE_WRITE_ERROR
    }
    return bytes;
  }
  // An error answer is kept (bounded) for the caller's message; the rest is drained.
  auto& body = transfer->response.body;
  if (body.size() < kMaxErrorBodyBytes) body.append(chunk.substr(0, kMaxErrorBodyBytes - body.size()));
  // Returning bytes keeps the transfer going, so the status and the kept body reach the caller
  // instead of a write error.
  return bytes;
}

// At the blank line that ends a head: tells the caller that the final 2xx answer has begun.
void report_head(Transfer& transfer) {
  // Reports at most once per response, and only when the caller passed a non-empty callback.
  if (transfer.head_reported || transfer.head == nullptr || !*transfer.head) return;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return;  // a redirect, an interim 1xx or an error answer
  transfer.head_reported = true;
  curl_off_t length = -1;
  // An unknown length (-1) and an announced 0 both reach the callback as 0.
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  (*transfer.head)(ResponseHead{status, length > 0 ? static_cast<std::uint64_t>(length) : 0});
}

// Called once per header line, including the status line and the blank line that ends a head. It
// always returns bytes, so header parsing never aborts a transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx): only the last one's headers count.
    transfer->response.headers.clear();
    transfer->head_reported = false;
    return bytes;
  }
  // The blank line that ends a head is the only point where report_head runs; trailers end with
  // one too, and head_reported keeps them from causing a second report.
  if (line.empty()) {
    report_head(*transfer);
    return bytes;
  }
  const auto colon = line.find(':');
  // Lines without a colon are skipped, not stored.
  if (colon == std::string_view::npos) return bytes;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Names keep their case, and repeated headers are all kept in order; header() matches names
  // case-insensitively and returns the first.
  transfer->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return bytes;
}

// libcurl calls this often, also while no bytes flow, so cancellation is noticed on an idle
// connection too. It passes 0 for totals it does not know.
int on_progress(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t upload_total,
                curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  if (stop_requested(*transfer->request)) {
    transfer->cancelled = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
  }
  if (transfer->progress != nullptr && *transfer->progress) {
    (*transfer->progress)(
        TransferProgress{static_cast<std::uint64_t>(downloaded), static_cast<std::uint64_t>(download_total),
                         static_cast<std::uint64_t>(uploaded), static_cast<std::uint64_t>(upload_total)});
  }
  return 0;
}

// Token characters of HTTP field names: letters, digits and these symbols. Space, colon and other
// separators are excluded.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A name that is empty or holds a colon, a space or a control character is refused before anything
// is sent.
bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); });
}

// The write-error and abort cases read the flags the callbacks set, so an abort not caused by them
// is classed as Other.
HttpErrorKind classify(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    case CURLE_ABORTED_BY_CALLBACK: return transfer.cancelled ? HttpErrorKind::Cancelled : HttpErrorKind::Other;
    case CURLE_WRITE_ERROR:
      if (transfer.body_too_large) return HttpErrorKind::BodyTooLarge;
      return transfer.sink_refused ? HttpErrorKind::BodySink : HttpErrorKind::Other;
    // Raised when the announced length exceeds CURLOPT_MAXFILESIZE_LARGE, before any body is read.
    case CURLE_FILESIZE_EXCEEDED: return HttpErrorKind::BodyTooLarge;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorKind::InvalidRequest;
    default: return HttpErrorKind::Other;
  }
}

// Kinds that the callbacks cause get fixed texts; otherwise libcurl's detailed buffer is used, or
// its generic text for the code when the buffer is empty.
std::string error_text(CURLcode code, HttpErrorKind kind, const char* detail, std::size_t max_body_bytes) {
  if (kind == HttpErrorKind::Cancelled) return "request cancelled";
  if (kind == HttpErrorKind::BodyTooLarge) return fmt::format("the answer is larger than {} bytes", max_body_bytes);
  if (kind == HttpErrorKind::BodySink) return "the response body could not be stored";
  if (detail != nullptr && detail[0] != '\0') return detail;
  return curl_easy_strerror(code);
}

// An absolute URL in path replaces base_url; otherwise the two are joined as they are, so base
// .../v1beta and path /models give .../v1beta/models.
std::string join_url(std::string_view base, std::string_view path) {
  if (path.starts_with("http://") || path.starts_with("https://")) return std::string(path);
  return std::string(base) + std::string(path);
}

}  // namespace

// Linear, case-insensitive search by name; the first match wins and its value is returned as a
// copy, nullopt when there is none.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (entry.name.size() == name.size() &&
        std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return entry.value;
    }
  }
  return std::nullopt;
}

// A total or stall limit of zero means none. An empty base_url is allowed, so requests then need
// absolute paths.
std::optional<std::string> HttpClientConfig::validate() const {
  if (connect_timeout_ms.count() <= 0) return "connect_timeout_ms must be positive";
  if (total_timeout_ms.count() < 0) return "total_timeout_ms must not be negative";
  if (stall_timeout_ms.count() < 0) return "stall_timeout_ms must not be negative";
  if (max_redirects < 0) return "max_redirects must not be negative";
  if (!base_url.empty() && !base_url.starts_with("http://") && !base_url.starts_with("https://")) {
    return "base_url must start with http:// or https://";
  }
  return std::nullopt;
}

// Only stores the config; it is checked again on each request.
HttpClient::HttpClient(HttpClientConfig config) : config_(std::move(config)) {
  ensure_curl_initialised();
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  return perform(request, nullptr, nullptr, nullptr);
}

std::expected<HttpResponse, HttpError> HttpClient::send_streaming(const HttpRequest& request, const BodySink& sink,
                                                                  const ProgressCallback& progress,
                                                                  const HeadCallback& head) const {
  // The callbacks are passed by address and have to outlive this call.
  return perform(request, &sink, &progress, &head);
}

std::expected<HttpResponse, HttpError> HttpClient::perform(const HttpRequest& request, const BodySink* sink,
                                                           const ProgressCallback* progress,
                                                           const HeadCallback* head) const {
  // A bad config and a stop that was already requested both fail before any handle is taken.
  if (auto problem = config_.validate()) return std::unexpected(HttpError{HttpErrorKind::InvalidRequest, *problem});
  if (stop_requested(request)) return std::unexpected(HttpError{HttpErrorKind::Cancelled, "request cancelled"});

  // Header values go to the wire verbatim; a line break in one would smuggle in headers of its own.
  std::unique_ptr<curl_slist, CurlListDeleter> header_list;
  // curl_slist_append returns the head of the list, which is the pointer already held once the
  // list is non-empty. Releasing first keeps reset from freeing the list that was just extended.
  // On failure the old list stays owned and is freed on return.
  const auto append_header = [&](const std::string& line) {
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (extended != nullptr) {
      (void)header_list.release();
      header_list.reset(extended);
    }
    return extended != nullptr;
  };
  for (const auto& header : request.headers) {
    if (!is_valid_header_name(header.name)) {
      return std::unexpected(HttpError{HttpErrorKind::InvalidRequest, "invalid header name"});
    }
    if (!is_safe_header_value(header.value)) {
      return std::unexpected(
          HttpError{HttpErrorKind::InvalidRequest, "invalid value for header " + header.name + ": control character"});
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append_header(line)) return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});
  }
  // No "Expect: 100-continue" round trip before large uploads.
  if (!append_header("Expect:")) return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});

  const std::string url = join_url(config_.base_url, request.path);
  // A pooled handle brings the connections of earlier requests to the same server along.
  const std::string origin = config_.connections ? url_origin(url) : std::string();
  // Without a pool, the Handle wraps a new handle from curl_easy_init; with a pool, a handle that
  // served this origin before may come back.
  HttpConnectionPool::Handle handle =
      config_.connections ? config_.connections->take(origin) : HttpConnectionPool::Handle(curl_easy_init());
  // curl_easy_init can fail and return null, which gives an empty handle.
  if (!handle) return std::unexpected(HttpError{HttpErrorKind::Other, "could not create an HTTP handle"});
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.handle = curl;
  transfer.request = &request;
  transfer.sink = sink;
  transfer.progress = progress;
  transfer.head = head;
  transfer.max_body_bytes = request.max_body_bytes.value_or(config_.max_body_bytes);

  // libcurl writes its detailed message here, and it has to stay alive until curl_easy_perform
  // returns.
  char error_buffer[CURL_ERROR_SIZE] = {};
  const auto connect_ms = request.connect_timeout_ms.value_or(config_.connect_timeout_ms);
  const auto total_ms = request.total_timeout_ms.value_or(config_.total_timeout_ms);
  const auto stall_ms = request.stall_timeout_ms.value_or(config_.stall_timeout_ms);

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only http and https are allowed, both for the first URL and for any redirect target.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals, as needed when transfers run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Redirects are followed only with a positive limit; make_client in the Gemini client passes 0.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, config_.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, config_.max_redirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms.count()));
  // A negative total becomes 0, which libcurl treats as no limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(0, total_ms.count())));
  if (stall_ms.count() > 0) {
    // Below one byte per second for the whole stall period counts as stalled.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds up to whole seconds: 1500 ms gives 2 s, and 1 ms gives 1 s.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((stall_ms.count() + 999) / 1000));
  }
  if (sink == nullptr) {
    // An answer that announces a larger body is refused before any of it is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.max_body_bytes));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // Progress reports have to be on for on_progress to run, and that is where cancellation is
  // checked.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  // Declared before the method switch and alive until after curl_easy_perform, because libcurl
  // reads the form during the transfer.
  std::unique_ptr<curl_mime, CurlMimeDeleter> mime;
  if (!request.multipart.empty()) {
    mime.reset(curl_mime_init(curl));
    for (const auto& part : request.multipart) {
      curl_mimepart* field = curl_mime_addpart(mime.get());
      curl_mime_name(field, part.name.c_str());
      // The size is passed explicitly, so data containing zero bytes is sent whole.
      curl_mime_data(field, part.data.data(), part.data.size());
      if (!part.file_name.empty()) curl_mime_filename(field, part.file_name.c_str());
      if (!part.content_type.empty()) curl_mime_type(field, part.content_type.c_str());
    }
  }

  // libcurl does not copy CURLOPT_POSTFIELDS, so request.body has to stay unchanged until the
  // transfer ends; the explicit size lets the body contain zero bytes.
  const auto set_body = [&] {
    if (mime) {
      curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
  };
  switch (request.method) {
    case HttpMethod::Get: curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L); break;
    // A HEAD request reads no body, so the sink and the body limit never come into play.
    case HttpMethod::Head: curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); break;
    case HttpMethod::Post: set_body(); break;
    case HttpMethod::Put:
      // PUT sends the body the way POST does and only changes the method name.
      set_body();
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpMethod::Delete:
      // DELETE carries a body only when the request has one.
      if (mime || !request.body.empty()) set_body();
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }

  // Blocks this thread; the callbacks run on it and write into transfer.
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    const HttpErrorKind kind = classify(code, transfer);
    HttpError error{kind, error_text(code, kind, error_buffer, transfer.max_body_bytes)};
    // Records the last status libcurl saw, 0 when none arrived, so a caller can tell a cut-off 2xx
    // stream from no answer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &error.status);
    return std::unexpected(std::move(error));
  }
  // A non-2xx status still counts as a successful send; callers check is_success themselves.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // Only a handle whose transfer ended well is kept: after a failure its connection may be broken.
  if (config_.connections) config_.connections->give_back(std::move(handle), origin);
  return std::move(transfer.response);
}

// Opens a connection early with a HEAD to the bare base URL, following no redirect. With a pool in
// the config, the connection stays open for later requests. Any status counts as success; only a
// failed send is an error.
std::expected<void, HttpError> HttpClient::preconnect(std::chrono::milliseconds timeout_ms) const {
  HttpClientConfig bare = config_;
  bare.max_redirects = 0;
  HttpRequest request{.method = HttpMethod::Head};
  request.headers.push_back({"User-Agent", std::string(USER_AGENT)});
  request.total_timeout_ms = timeout_ms;
  auto response = HttpClient(std::move(bare)).send(request);
  if (!response) return std::unexpected(std::move(response.error()));
  return {};
}

// Standard reason phrases; an unlisted code gives an empty view, which status_text replaces.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// For example, 429 gives "429 Too Many Requests" and 599 gives "599 <unknown status code>".
std::string status_text(long status) {
  const std::string_view phrase = reason_phrase(status);
  return std::to_string(status) + " " + (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

// Letters, digits and -._~ stay as they are, and every other byte becomes %XX, so '/' cannot split
// the segment. The result is empty when curl returns nothing.
std::string percent_encode_path_segment(std::string_view text) {
  if (text.empty()) return {};  // a length of 0 would make curl measure the text with strlen
  // Called without any client, so it makes sure libcurl is initialised itself.
  ensure_curl_initialised();
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

// Refuses CR, LF, DEL and every other control byte except tab; bytes 0x80 and above pass, so UTF-8
// values are accepted.
bool is_safe_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

}  // namespace tamberly::external
