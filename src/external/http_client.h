// The one HTTP layer every service client shares (OpenAI, Gemini, Ollama, model and update
// downloads), over libcurl.
//
//   HttpClient client(HttpClientConfig{.base_url = config.base_url});
//   HttpRequest request{.method = HttpMethod::Get, .path = "/v1/models"};
//   request.headers.push_back({"User-Agent", "Tamberly/1.0.0"});
//   auto response = client.send(request);   // std::expected<HttpResponse, HttpError>
//
// Every request is bounded: a connect limit always, a total limit unless the caller turns it off
// (long downloads use the stall limit instead), and cancellation through a std::stop_token or an
// atomic flag, checked at least once a second while the transfer runs.
//
// Connections: without a pool every request opens a connection of its own and closes it at the end;
// clients given one HttpConnectionPool keep their connections open between requests (see
// http_connection_pool.h), and preconnect() opens one ahead of the requests that will need it.
//
// Thread-safety: a client holds only its configuration (and its share of the pool, which is
// thread-safe); any number of threads may send through one client or through clients of their own at
// the same time. Calls block the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "external/http_connection_pool.h"

namespace tamberly::external {

// The "User-Agent" value of every request the program makes to an outside service.
inline constexpr std::string_view USER_AGENT = "Tamberly/1.0.0";

enum class HttpMethod { Get, Post, Put, Delete, Head };

struct HttpHeader {
  std::string name;
  std::string value;
};

// One part of a multipart/form-data body. A part with a file name is sent as a file.
struct MultipartPart {
  std::string name;
  std::string data;
  std::string file_name;     // empty: a plain text field
  std::string content_type;  // empty: none given (curl's default for files)
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  // Appended to the client's base URL; a full "http://" or "https://" URL is used as it is.
  std::string path;
  std::vector<HttpHeader> headers;
  std::string body;                      // sent when `multipart` is empty and the method carries one
  std::vector<MultipartPart> multipart;  // non-empty: a multipart/form-data body, parts in this order

  // Limits; unset ones take the client's defaults. A total limit of zero means none.
  std::optional<std::chrono::milliseconds> connect_timeout_ms;
  std::optional<std::chrono::milliseconds> total_timeout_ms;
  std::optional<std::chrono::milliseconds> stall_timeout_ms;
  // The largest body `send` collects; unset: the client's default. A larger answer fails with
  // HttpErrorKind::BodyTooLarge (streamed 2xx bodies go to the sink and are the caller's to bound).
  std::optional<std::size_t> max_body_bytes;

  // Cancellation: either source ends the transfer with HttpErrorKind::Cancelled.
  std::stop_token stop;
  const std::atomic<bool>* cancel_flag = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final response (after redirects)
  std::string body;                 // streamed requests: only the body of a response outside 2xx

  // The value of the first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  bool is_success() const { return status >= 200 && status <= 299; }
};

enum class HttpErrorKind {
  Connect,         // could not reach the server: refused, unreachable, name not resolved, TLS handshake
  Timeout,         // a connect, total or stall limit passed
  Cancelled,       // the stop token or cancel flag asked to stop
  InvalidRequest,  // refused before sending (malformed URL, a header with a line break, ...)
  BodySink,        // the caller's body sink refused a chunk
  BodyTooLarge,    // the answer's body is larger than the request allows
  Other,           // any other transfer failure
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  std::string message;  // the transport's own text; never carries header values
  // The status of the response whose head had arrived when the transfer failed (a body cut short),
  // or 0 when none had.
  long status = 0;

  // The two tests the callers classify by: "could not connect" and "ran out of time".
  bool is_connect() const { return kind == HttpErrorKind::Connect; }
  bool is_timeout() const { return kind == HttpErrorKind::Timeout; }
  // The transfer itself failed (no connection, a time-out, a connection dropped half-way): a network
  // failure, as opposed to a request we refused, cancelled or an answer we would not take.
  bool is_network() const {
    return kind == HttpErrorKind::Connect || kind == HttpErrorKind::Timeout || kind == HttpErrorKind::Other;
  }
};

struct TransferProgress {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t download_total_bytes = 0;  // 0 while unknown
  std::uint64_t uploaded_bytes = 0;
  std::uint64_t upload_total_bytes = 0;
};

// Receives the body of a 2xx response chunk by chunk; returning false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;
using ProgressCallback = std::function<void(const TransferProgress&)>;

// The head of the 2xx answer whose body goes to the sink: it has arrived, its body has not.
struct ResponseHead {
  long status = 0;
  std::uint64_t content_length = 0;  // 0 when the answer states none
};
using HeadCallback = std::function<void(const ResponseHead&)>;

struct HttpClientConfig {
  std::string base_url;  // e.g. "https://api.openai.com"; may be empty when requests carry full URLs
  std::chrono::milliseconds connect_timeout_ms{10'000};
  std::chrono::milliseconds total_timeout_ms{120'000};
  std::chrono::milliseconds stall_timeout_ms{0};  // 0: off
  long max_redirects = 10;
  // The largest body `send` collects unless the request says otherwise.
  std::size_t max_body_bytes = 16 * 1024 * 1024;
  // Where connections are kept between requests; none: every request opens and closes its own.
  std::shared_ptr<HttpConnectionPool> connections;

  // An error text when a value is out of range, else nothing.
  std::optional<std::string> validate() const;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientConfig config = {});

  // Sends the request and collects the whole body.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  // Sends the request and hands the body of a 2xx response to `sink` as it arrives (the response's
  // `body` stays empty); the body of any other status is collected into `body` (at most 64 KiB) so the
  // caller can report it. `progress` may be empty; when the answer states its length, `progress`
  // hears it before the first chunk reaches `sink`. `head` (may be empty) hears once when the head of
  // the final 2xx answer has arrived (after redirects), before any of its body: where the transfer
  // proper begins, however long connecting and waiting for the answer took.
  std::expected<HttpResponse, HttpError> send_streaming(const HttpRequest& request, const BodySink& sink,
                                                        const ProgressCallback& progress,
                                                        const HeadCallback& head = {}) const;

  // Opens a connection to the server of the base URL ahead of the requests that will follow (kept in
  // the pool, so they need not wait for DNS, TCP and TLS), or keeps the pooled one alive: a HEAD
  // request for the base URL itself that carries no header but "User-Agent" and follows no redirect,
  // so nothing of a caller's (no key) is sent and nothing goes to another host. Any status counts as
  // success; the failure is the transfer's. Bounded by the connect limit and `timeout_ms`.
  std::expected<void, HttpError> preconnect(std::chrono::milliseconds timeout_ms) const;

  const HttpClientConfig& config() const { return config_; }

 private:
  std::expected<HttpResponse, HttpError> perform(const HttpRequest& request, const BodySink* sink,
                                                 const ProgressCallback* progress, const HeadCallback* head) const;

  HttpClientConfig config_;
};

// A status as the program's messages print it: its number, a blank and its standard reason phrase
// ("401 Unauthorized"), or "<unknown status code>" in place of a phrase the status does not have.
std::string status_text(long status);

// The standard reason phrase of a status, or empty.
std::string_view reason_phrase(long status);

// True when the text may go into a header value: no line break or other control character.
bool is_safe_header_value(std::string_view value);

// The text as one segment of a URL path: every byte outside the unreserved characters (letters,
// digits, "-", ".", "_", "~") percent-encoded, so a name taken from the settings can neither leave
// its segment ("/", "?", "#") nor break the URL.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace tamberly::external
