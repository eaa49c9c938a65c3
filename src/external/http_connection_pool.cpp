#include "external/http_connection_pool.h"

#include <curl/curl.h>

#include <algorithm>

namespace tamberly::external {

void HttpConnectionPool::HandleCloser::operator()(void* handle) const {
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpConnectionPool::HttpConnectionPool(HttpConnectionPoolConfig config) : config_(config) {}

HttpConnectionPool::~HttpConnectionPool() = default;

std::vector<HttpConnectionPool::Handle> HttpConnectionPool::expire_locked(Clock::time_point now) {
  std::vector<Handle> expired;
  std::erase_if(idle_, [&](Idle& idle) {
    if (now - idle.since < config_.max_idle_ms) return false;
    expired.push_back(std::move(idle.handle));
    return true;
  });
  return expired;
}

HttpConnectionPool::Handle HttpConnectionPool::take(std::string_view origin) {
  Handle found;
  std::vector<Handle> expired;  // closed after the lock is released: closing may write to sockets
  {
    std::lock_guard lock(mutex_);
    expired = expire_locked(Clock::now());
    // The most recently used handle of that origin holds the freshest connection.
    const auto match =
        std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& idle) { return idle.origin == origin; });
    if (match != idle_.rend()) {
      found = std::move(match->handle);
      idle_.erase(std::next(match).base());
    }
  }
  if (found) return found;
  return Handle(curl_easy_init());
}

void HttpConnectionPool::give_back(Handle handle, std::string origin) {
  if (!handle) return;
  // Nothing of the finished request stays set (its buffers and callbacks are gone); the connections,
  // the DNS cache and the TLS sessions stay.
  curl_easy_reset(handle.get());
  std::vector<Handle> closed;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    closed = expire_locked(now);
    idle_.push_back(Idle{std::move(origin), std::move(handle), now});
    while (idle_.size() > config_.max_idle_handles) {
      closed.push_back(std::move(idle_.front().handle));
      idle_.erase(idle_.begin());
    }
  }
}

std::string url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto authority_end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, authority_end));
}

}  // namespace tamberly::external
