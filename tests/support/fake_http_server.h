// A real HTTP server on 127.0.0.1 standing in for an outside service (OpenAI, Gemini, Ollama, the
// model hub, the update server). Routes answer canned or computed responses; every request is
// recorded, multipart bodies part by part in the order they were sent.
//
//   FakeHttpServer server;
//   server.on("POST", "/v1/chat/completions", FakeResponse::json(200, {{"choices", json::array()}}));
//   config.base_url = server.base_url();
//   ... call the client ...
//   EXPECT_EQ(server.last_request().header("Authorization"), "Bearer sk-test");
//
// Routes may be added or replaced while the server runs. A request without a route gets 404.
// Destroying the server (or stop()) releases handlers that are still waiting out a delay.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamberly::testing {

struct RecordedPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query, percent-decoded
  std::string target;  // the request target as sent (path and query, still encoded)
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                 // empty for multipart/form-data: see `parts`
  std::vector<RecordedPart> parts;  // multipart/form-data parts, in the order sent

  // The value of the first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The first part of that name, or nullptr.
  const RecordedPart* part(std::string_view name) const;
  std::vector<std::string> part_names() const;
  // The body parsed as JSON (throws when it is not JSON).
  nlohmann::json json() const;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Wait this long before answering (cut short when the server stops): for time-out tests.
  std::chrono::milliseconds delay{0};
  // A streamed body: these chunks, `chunk_delay` apart, instead of `body`. Sent with chunked encoding
  // unless `declared_length` is set; a declared length above the chunks' total ends the connection
  // early (a broken download).
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunk_delay{0};
  std::optional<std::size_t> declared_length;

  static FakeResponse json(int status, const nlohmann::json& body);
  static FakeResponse text(int status, std::string body, std::string content_type = "text/plain");
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  // Starts listening on 127.0.0.1 at a free port.
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  int port() const;

  // A route for exactly this method ("GET", "POST", ...) and path; a later one for the same method and
  // path replaces it.
  void on(std::string method, std::string path, Handler handler);
  void on(std::string method, std::string path, FakeResponse response);
  // A route for every path that the regular expression (ECMAScript) matches as a whole. Exact routes
  // win over patterns; patterns are tried in the order they were added.
  void on_pattern(std::string method, std::string pattern, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // The most recent request; fails the test when there is none.
  RecordedRequest last_request() const;
  // Waits until at least `count` requests arrived; false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_requests();

  // Stops answering (the port is closed); called by the destructor.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on (one just released by the system).
int unused_local_port();

}  // namespace tamberly::testing
