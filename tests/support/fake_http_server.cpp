/*
 * Wraps an httplib server that runs on its own listener thread. Catch-all routes for every method
 * turn each request into a RecordedRequest and pass it to State::handle. handle records the
 * request, wakes waiters, picks a handler (an exact route first, then patterns in the order added)
 * and writes its FakeResponse, either whole or streamed. One mutex in State guards the routes, the
 * record and the stopping flag, which the test thread and the server's request threads share. The
 * condition variable lets wait_for_requests see new requests and lets delayed answers end early
 * when stop() runs.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace tamberly::testing {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Bytes are cast to unsigned char because std::tolower needs a value in that range; the
           // size check runs first, so std::equal never reads past the end of b.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct PatternRoute {
  std::string method;
  std::regex pattern;
  FakeHttpServer::Handler handler;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Names compare case-insensitively and the first match wins, so a later header with the same
    // name is never returned.
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

const RecordedPart* RecordedRequest::part(std::string_view name) const {
  for (const auto& candidate : parts) {
    // Part names compare exactly, case included.
    if (candidate.name == name) return &candidate;
  }
  return nullptr;
}

std::vector<std::string> RecordedRequest::part_names() const {
  std::vector<std::string> names;
  for (const auto& candidate : parts) names.push_back(candidate.name);
  return names;
}

nlohmann::json RecordedRequest::json() const {
  // nlohmann::json::parse throws on a body that is not JSON, an empty body included.
  return nlohmann::json::parse(body);
}

FakeResponse FakeResponse::json(int status, const nlohmann::json& body) {
  FakeResponse response;
  response.status = status;
  // content_type keeps its default of application/json.
  response.body = body.dump();
  return response;
}

FakeResponse FakeResponse::text(int status, std::string body, std::string content_type) {
  FakeResponse response;
  response.status = status;
  response.body = std::move(body);
  response.content_type = std::move(content_type);
  return response;
}

struct FakeHttpServer::State {
  httplib::Server server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request arrived, or the server is stopping
  bool stopping = false;
  std::vector<RecordedRequest> recorded;
  std::map<std::pair<std::string, std::string>, Handler> exact_routes;
  std::vector<PatternRoute> pattern_routes;

  RecordedRequest record_basics(const httplib::Request& request) const {
    RecordedRequest recorded_request;
    recorded_request.method = request.method;
    recorded_request.path = request.path;
    recorded_request.target = request.target;
    for (const auto& [key, value] : request.params) recorded_request.query.emplace_back(key, value);
    for (const auto& [key, value] : request.headers) recorded_request.headers.emplace_back(key, value);
    return recorded_request;
  }

  Handler find_route(const RecordedRequest& request) const {
    std::lock_guard lock(mutex);
    // The handler is copied out under the lock, so it runs without the lock held, and a route
    // replaced in the meantime does not affect a call already under way.
    if (auto exact = exact_routes.find({request.method, request.path}); exact != exact_routes.end()) {
      return exact->second;
    }
    for (const auto& route : pattern_routes) {
      if (route.method == request.method && std::regex_match(request.path, route.pattern)) return route.handler;
    }
    // An empty Handler makes handle answer 404.
    return nullptr;
  }

  // Waits out `delay`; false when the server began stopping meanwhile.
  bool sleep_unless_stopping(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, which is true once stopping is set; if the server is
    // already stopping, this returns false at once.
    return !changed.wait_for(lock, delay, [&] { return stopping; });
  }

  void handle(RecordedRequest request, httplib::Response& response) {
    const Handler handler = find_route(request);
    {
      std::lock_guard lock(mutex);
      // The request is recorded before its handler runs and before any delay, so wait_for_requests
      // sees it even while its answer is held back.
      recorded.push_back(request);
    }
    changed.notify_all();

    FakeResponse answer =
        handler ? handler(request) : FakeResponse::text(404, "no route for " + request.method + " " + request.path);
    // If stop() cuts the delay short, the response is left as httplib passed it in.
    if (answer.delay.count() > 0 && !sleep_unless_stopping(answer.delay)) return;

    response.status = answer.status;
    for (const auto& [key, value] : answer.headers) response.set_header(key, value);
    if (answer.chunks.empty()) {
      response.set_content(answer.body, answer.content_type);
      return;
    }
    // The chunks are copied into the lambda because the provider runs after handle has returned.
    // The gap is waited only between chunks, and returning false aborts the body.
    auto write_chunks = [this, chunks = answer.chunks, gap = answer.chunk_delay](httplib::DataSink& sink) {
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0 && gap.count() > 0 && !sleep_unless_stopping(gap)) return false;
        if (!sink.write(chunks[i].data(), chunks[i].size())) return false;
      }
      return true;
    };
    if (answer.declared_length) {
      std::size_t total = 0;
      for (const auto& chunk : answer.chunks) total += chunk.size();
      // With chunks "ab" and "cd" and a declared length of 10, total is 4 and complete is false,
      // so the provider returns false after writing 4 bytes and the body ends short; a declared
      // length of 4 or less gives true.
      const bool complete = total >= *answer.declared_length;
      response.set_content_provider(*answer.declared_length, answer.content_type,
                                    [write_chunks, complete](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      // Everything is written in the first call; a short body then
                                      // ends the connection.
                                      if (offset > 0) return false;
                                      return write_chunks(sink) && complete;
                                    });
    } else {
      response.set_chunked_content_provider(answer.content_type, [write_chunks](std::size_t, httplib::DataSink& sink) {
        if (!write_chunks(sink)) return false;
        // done() marks the chunked body as finished.
        sink.done();
        return true;
      });
    }
  }
};

FakeHttpServer::FakeHttpServer() : state_(std::make_unique<State>()) {
  State& state = *state_;
  // Capturing state by reference works because State lives on the heap for the server's whole
  // life.
  const auto plain = [&state](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded_request = state.record_basics(request);
    // GET and OPTIONS use the body httplib has already read; the other methods stream theirs
    // through the content reader.
    recorded_request.body = request.body;
    state.handle(std::move(recorded_request), response);
  };
  const auto with_body = [&state](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
    RecordedRequest recorded_request = state.record_basics(request);
    if (request.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& header) {
            // Each multipart header starts a new part, and the data that follows is appended to
            // the newest part.
            recorded_request.parts.push_back({header.name, header.filename, header.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t length) {
            recorded_request.parts.back().content.append(data, length);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t length) {
        recorded_request.body.append(data, length);
        return true;
      });
    }
    state.handle(std::move(recorded_request), response);
  };
  // ".*" sends every path of each method to handle, which does its own exact and pattern lookup.
  state.server.Get(".*", plain);
  state.server.Options(".*", plain);
  state.server.Post(".*", with_body);
  state.server.Put(".*", with_body);
  state.server.Patch(".*", with_body);
  state.server.Delete(".*", with_body);

  // Like a real service, a connection carries many requests and stays open a minute between them
  // (the library's defaults close it after five requests or five idle seconds), so tests can tell how
  // many connections a client opened.
  state.server.set_keep_alive_max_count(1000);
  state.server.set_keep_alive_timeout(60);
  // Without it, a kept connection waits for the client's delayed acknowledgement (40 ms) between the
  // head and the body of every answer.
  state.server.set_tcp_nodelay(true);
  // bind_to_any_port picks a free port; 0 or below means binding failed.
  state.port = state.server.bind_to_any_port("127.0.0.1");
  if (state.port <= 0) throw std::runtime_error("fake HTTP server: could not bind 127.0.0.1");
  // listen_after_bind blocks on its own thread, and the loop after it waits until the server runs,
  // so a request sent right after construction gets an answer.
  state.listener = std::thread([&state] { state.server.listen_after_bind(); });
  while (!state.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
  stop();
}

std::string FakeHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

int FakeHttpServer::port() const {
  return state_->port;
}

void FakeHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->exact_routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeHttpServer::on(std::string method, std::string path, FakeResponse response) {
  // The response is captured once and a copy is returned for each request.
  on(std::move(method), std::move(path), [response = std::move(response)](const RecordedRequest&) { return response; });
}

void FakeHttpServer::on_pattern(std::string method, std::string pattern, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // The regex is compiled here, so an invalid pattern throws std::regex_error to the caller of
  // on_pattern.
  state_->pattern_routes.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  // This returns a copy, so later requests do not change it.
  return state_->recorded;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded.size();
}

RecordedRequest FakeHttpServer::last_request() const {
  std::lock_guard lock(state_->mutex);
  if (state_->recorded.empty()) {
    ADD_FAILURE() << "the fake server received no request";
    // ADD_FAILURE does not stop the test, so an empty RecordedRequest is returned and the test
    // continues.
    return {};
  }
  return state_->recorded.back();
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The count covers everything recorded since the last clear_requests; handle notifies changed
  // after each request.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->recorded.size() >= count; });
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->recorded.clear();
}

void FakeHttpServer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    // A second call returns here, so the destructor does nothing after an explicit stop().
    if (state_->stopping) return;
    state_->stopping = true;
  }
  // Waiters are woken before the library server stops, so handlers sleeping through a delay or a
  // chunk gap can return.
  state_->changed.notify_all();
  state_->server.stop();
  if (state_->listener.joinable()) state_->listener.join();
}

int unused_local_port() {
  // Binds port 0 on loopback without listening, reads back the port the system chose and closes
  // the socket; 0 means the socket, bind or getsockname call failed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace tamberly::testing
