// Connections kept open between requests, so a request to a server asked before goes out without a
// new DNS look-up, TCP connection and TLS handshake.
//
// The pool holds idle transfer handles; each keeps the connections it made (libcurl keeps them in the
// handle). A request takes the handle that last talked to its origin, or a new one, and gives it back
// once the transfer succeeded. A handle is used by one request at a time, so requests on any number
// of threads may share one pool; connections are never shared between two transfers at once.
//
// Whether a kept connection may carry a request is libcurl's decision (same scheme, host, port and
// TLS settings): a connection to one host never carries a request for another.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::external {

struct HttpConnectionPoolConfig {
  // Idle handles kept at most; past that the least recently used is closed.
  std::size_t max_idle_handles = 4;
  // An idle handle is closed rather than reused after this long: servers drop idle connections after
  // a while, and libcurl would not reuse them past two minutes anyway.
  std::chrono::milliseconds max_idle_ms{std::chrono::minutes(2)};
};

class HttpConnectionPool {
 public:
  explicit HttpConnectionPool(HttpConnectionPoolConfig config = {});
  ~HttpConnectionPool();
  HttpConnectionPool(const HttpConnectionPool&) = delete;
  HttpConnectionPool& operator=(const HttpConnectionPool&) = delete;

  // A libcurl easy handle (CURL*, which libcurl declares as void), closed with its connections.
  struct HandleCloser {
    void operator()(void* handle) const;
  };
  using Handle = std::unique_ptr<void, HandleCloser>;

  // The idle handle that last served `origin` ("https://host:port"), or a new one; null when libcurl
  // cannot make one. The handle's options are back at their defaults.
  Handle take(std::string_view origin);
  // Keeps `handle`, whose last transfer to `origin` succeeded, for a later request.
  void give_back(Handle handle, std::string origin);

 private:
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::string origin;
    Handle handle;
    Clock::time_point since;
  };
  // Removes the idle handles that are too old; the caller closes them outside the lock.
  std::vector<Handle> expire_locked(Clock::time_point now);

  const HttpConnectionPoolConfig config_;
  std::mutex mutex_;
  std::vector<Idle> idle_;  // least recently used first
};

// The origin of an absolute http(s) URL: its scheme and authority ("https://api.example.com:443"
// stays as written); the whole text when it has no path.
std::string url_origin(std::string_view url);

}  // namespace tamberly::external
