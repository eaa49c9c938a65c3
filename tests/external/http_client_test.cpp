/*
 * Exercises HttpClient end to end against a FakeHttpServer on the loopback address. Each test
 * routes a method and path to a fixed or computed FakeResponse and sends through a client whose
 * base_url points at that server. It then checks both the returned std::expected, which holds a
 * response or an HttpError with a kind, and what the server recorded. ConnectionCounter sits in
 * front of the server and counts accepted connections, which is how pooling, preconnect and the
 * dropping of early-ended pooled connections are checked. Timeouts, stop tokens and cancel flags
 * use answers delayed far past every limit, so only the client can end those requests.
 */
#include "external/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "connection_counter.h"
#include "fake_http_server.h"

namespace tamberly::external {
namespace {

using namespace std::chrono_literals;
using testing::ConnectionCounter;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::RecordedRequest;

// Checks the whole round trip: the method, path, headers and body reach the server unchanged, and
// the status, body and headers come back. The reply header is looked up as "x-reply" although it
// was sent as "X-Reply", so header() matches names whatever their case.
TEST(HttpClientTest, SendsMethodPathHeadersAndBodyAndReadsTheAnswer) {
  FakeHttpServer server;
  FakeResponse reply = FakeResponse::text(201, "created");
  reply.headers.push_back({"X-Reply", "yes"});
  server.on("POST", "/v1/things", reply);

  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});
  HttpRequest request{.method = HttpMethod::Post, .path = "/v1/things"};
  request.headers = {
      {"Authorization", "Bearer abc"}, {"User-Agent", std::string(USER_AGENT)}, {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  const auto response = client.send(request);

  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_TRUE(response->is_success());
  EXPECT_EQ(response->body, "created");
  EXPECT_EQ(response->header("x-reply"), "yes");
  const RecordedRequest seen = server.last_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/v1/things");
  EXPECT_EQ(seen.body, R"({"a":1})");
  EXPECT_EQ(seen.header("Authorization"), "Bearer abc");
  EXPECT_EQ(seen.header("User-Agent"), "Tamberly/1.0.0");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The client adds no Expect header of its own, even though this request carries a body.
  EXPECT_FALSE(seen.header("Expect").has_value());
}

TEST(HttpClientTest, MultipartPartsArriveInTheGivenOrder) {
  FakeHttpServer server;
  server.on("POST", "/upload", FakeResponse::json(200, {{"ok", true}}));
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});
  HttpRequest request{.method = HttpMethod::Post, .path = "/upload"};
  // The length 7 is given explicitly because the content holds a NUL byte, where the const char*
  // constructor would stop; the part must arrive as these raw bytes.
  const std::string binary("RIFF\0\x01\xff", 7);
  // The part names are out of alphabetical order, so a client that sorted the parts would fail the
  // order check. The non-ASCII value checks that text parts pass through unchanged.
  request.multipart = {{"zeta", "last-letter"}, {"file", binary, "audio.wav", "audio/wav"}, {"alpha", "日本語"}};

  const auto response = client.send(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  const RecordedRequest seen = server.last_request();
  EXPECT_EQ(seen.part_names(), (std::vector<std::string>{"zeta", "file", "alpha"}));
  ASSERT_NE(seen.part("file"), nullptr);
  EXPECT_EQ(seen.part("file")->content, binary);
  EXPECT_EQ(seen.part("file")->file_name, "audio.wav");
  EXPECT_EQ(seen.part("file")->content_type, "audio/wav");
  EXPECT_EQ(seen.part("alpha")->content, "日本語");
  // A part given only a name and content arrives with no file name.
  EXPECT_TRUE(seen.part("alpha")->file_name.empty());
  EXPECT_TRUE(seen.header("Content-Type")->starts_with("multipart/form-data; boundary="));
}

TEST(HttpClientTest, StatusTextsUseTheStandardReasonPhrase) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {599, "599 <unknown status code>"},
  };
  // 599 has no standard reason phrase, so status_text puts "<unknown status code>" after the
  // number.
  for (const auto& [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

TEST(HttpClientTest, RefusedConnectionIsAConnectError) {
  // unused_local_port gives a port nothing listens on, so the connect itself is refused. The
  // result must be classified as a connect error with a non-empty message.
  const HttpClient client(
      HttpClientConfig{.base_url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port())});
  const auto response = client.send(HttpRequest{.path = "/v1/models"});
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().is_connect());
  EXPECT_FALSE(response.error().message.empty());
}

TEST(HttpClientTest, TotalLimitEndsARequestThatNeverAnswers) {
  FakeHttpServer server;
  FakeResponse never = FakeResponse::text(200, "too late");
  // The 60 s delay is far beyond the 300 ms total limit, so only the client's own limit can end
  // this request.
  never.delay = 60s;
  server.on("GET", "/slow", never);
  const HttpClient client(HttpClientConfig{.base_url = server.base_url(), .total_timeout_ms = 300ms});

  const auto response = client.send(HttpRequest{.path = "/slow"});
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().is_timeout()) << response.error().message;
}

TEST(HttpClientTest, StopTokenCancelsARequestInFlight) {
  FakeHttpServer server;
  FakeResponse never = FakeResponse::text(200, "too late");
  never.delay = 60s;
  server.on("GET", "/slow", never);
  // The total limit is 0ms here, and the test expects the request to end through the stop token
  // with the Cancelled kind, not as a timeout.
  const HttpClient client(HttpClientConfig{.base_url = server.base_url(), .total_timeout_ms = 0ms});

  std::stop_source stop;
  std::expected<HttpResponse, HttpError> result;
  std::thread worker([&] { result = client.send(HttpRequest{.path = "/slow", .stop = stop.get_token()}); });
  // Waiting until the server holds the request means the stop arrives while the request is in
  // flight, not before it is sent.
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  stop.request_stop();
  worker.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled);
}

TEST(HttpClientTest, StreamedBodyGoesToTheSinkWithProgress) {
  FakeHttpServer server;
  FakeResponse download;
  download.content_type = "application/octet-stream";
  download.chunks = {"aaaa", "bbbb", "cc"};
  // The declared length of 10 equals the chunks 4 + 4 + 2, so the last progress report shows 10
  // for both downloaded and total bytes.
  download.declared_length = 10;
  server.on("GET", "/model.bin", download);
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});

  std::string received;
  TransferProgress last;
  const auto response = client.send_streaming(
      HttpRequest{.path = "/model.bin"},
      [&](std::string_view chunk) {
        received.append(chunk);
        return true;
      },
      [&](const TransferProgress& progress) { last = progress; });

  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(received, "aaaabbbbcc");
  // In streaming mode the body goes only to the sink, and the returned response's body stays
  // empty.
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(last.downloaded_bytes, 10u);
  EXPECT_EQ(last.download_total_bytes, 10u);
}

TEST(HttpClientTest, TheHeadOfTheFinalAnswerIsHeardOnceBeforeItsBody) {
  FakeHttpServer server;
  server.on("GET", "/model.bin", [](const RecordedRequest&) {
    // This route is a handler rather than a fixed answer; its 302 sends the client on to
    // /cdn/model.bin on the same server.
    return FakeResponse{.status = 302, .headers = {{"Location", "/cdn/model.bin"}}};
  });
  FakeResponse download;
  download.content_type = "application/octet-stream";
  download.chunks = {"aaaa", "bbbb"};
  download.declared_length = 8;
  server.on("GET", "/cdn/model.bin", download);
  FakeResponse unsized = download;
  // Without a declared length the server sends no size, and the head then reports a content_length
  // of 0.
  unsized.declared_length.reset();
  server.on("GET", "/unsized.bin", unsized);
  server.on("GET", "/missing.bin", FakeResponse::text(404, "not here"));
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});

  // What the caller hears, in order: the head in brackets, then the body's bytes.
  const struct {
    std::string path;
    std::string heard;
  } cases[] = {
      {"/model.bin", "[head 200 8]aaaabbbb"},  // not the redirect's head
      {"/unsized.bin", "[head 200 0]aaaabbbb"},
      {"/missing.bin", ""},  // an error answer's body is not the sink's
  };
  // The head and the body bytes are appended to one string, so a single comparison checks their
  // order and that the head is heard exactly once. The 404 case expects an empty string, so for an
  // error status neither the head callback nor the sink is called.
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    std::string heard;
    const auto response = client.send_streaming(
        HttpRequest{.path = path},
        [&](std::string_view chunk) {
          heard += chunk;
          return true;
        },
        {},
        [&](const ResponseHead& head) {
          heard += "[head " + std::to_string(head.status) + " " + std::to_string(head.content_length) + "]";
        });
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(heard, expected);
  }
}

TEST(HttpClientTest, StreamedErrorAnswerIsCollectedInsteadOfSunk) {
  FakeHttpServer server;
  server.on("GET", "/missing.bin", FakeResponse::text(404, "not here"));
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});
  bool sink_called = false;
  const auto response = client.send_streaming(HttpRequest{.path = "/missing.bin"},
                                              [&](std::string_view) {
                                                sink_called = true;
                                                return true;
                                              },
                                              {});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 404);
  // The 404's body is collected into the response just as send would collect it, and the sink is
  // never called.
  EXPECT_EQ(response->body, "not here");
  EXPECT_FALSE(sink_called);
}

TEST(HttpClientTest, CancelFlagAndSinkRefusalStopAStreamedDownload) {
  FakeHttpServer server;
  FakeResponse slow;
  slow.chunks = {"first", "second", "third"};
  // The 2 s gap between chunks gives the client time to see the flag, which the sink sets after
  // "first", before "second" arrives.
  slow.chunk_delay = 2s;
  server.on("GET", "/big.bin", slow);
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});

  std::atomic<bool> cancel{false};
  const auto cancelled = client.send_streaming(HttpRequest{.path = "/big.bin", .cancel_flag = &cancel},
                                               [&](std::string_view) {
                                                 cancel = true;  // the user presses cancel after the first chunk
                                                 return true;
                                               },
                                               {});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, HttpErrorKind::Cancelled);

  const auto refused =
      client.send_streaming(HttpRequest{.path = "/big.bin"}, [](std::string_view) { return false; }, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::BodySink);
}

TEST(HttpClientTest, AnswerOverTheBodyLimitFailsWhetherItsLengthIsDeclaredOrNot) {
  FakeHttpServer server;
  // This 2000-byte body has a declared length over the limit of 1000. /chunked has no declared
  // length and goes over the limit only while it is being read: 600 bytes, then 1200.
  server.on("GET", "/declared", FakeResponse::text(200, std::string(2000, 'x')));
  FakeResponse chunked;
  chunked.chunks = {std::string(600, 'x'), std::string(600, 'x'), std::string(600, 'x')};
  server.on("GET", "/chunked", chunked);
  // A body of exactly 1000 bytes is accepted, so a body equal to the limit passes.
  server.on("GET", "/fits", FakeResponse::text(200, std::string(1000, 'x')));
  const HttpClient client(HttpClientConfig{.base_url = server.base_url(), .max_body_bytes = 1000});

  for (const char* path : {"/declared", "/chunked"}) {
    const auto response = client.send(HttpRequest{.path = path});
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_EQ(response.error().kind, HttpErrorKind::BodyTooLarge) << path << ": " << response.error().message;
    // Both ways of going over the limit give the same message and the BodyTooLarge kind, and
    // neither counts as a network error.
    EXPECT_EQ(response.error().message, "the answer is larger than 1000 bytes");
    EXPECT_FALSE(response.error().is_network());
  }
  const auto fits = client.send(HttpRequest{.path = "/fits"});
  ASSERT_TRUE(fits.has_value()) << fits.error().message;
  EXPECT_EQ(fits->body.size(), 1000u);
  // The request's own limit wins over the client's.
  const auto larger = client.send(HttpRequest{.path = "/chunked", .max_body_bytes = 4096});
  ASSERT_TRUE(larger.has_value()) << larger.error().message;
  // The request's own limit of 4096 lets all 3 × 600 = 1800 bytes through.
  EXPECT_EQ(larger->body.size(), 1800u);
}

TEST(HttpClientTest, ConnectionDroppedHalfWayThroughTheAnswerIsANetworkFailure) {
  FakeHttpServer server;
  FakeResponse broken;
  broken.chunks = {R"({"text":"half)"};
  // The server sends far less than the declared 1000 bytes and then closes the connection. The
  // read therefore ends early and must be reported as a network failure.
  broken.declared_length = 1000;
  server.on("GET", "/broken", broken);
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});

  const auto response = client.send(HttpRequest{.path = "/broken"});
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().is_network()) << response.error().message;
}

TEST(HttpClientTest, HeaderValueWithALineBreakIsRefusedBeforeSending) {
  FakeHttpServer server;
  server.on("GET", "/v1/models", FakeResponse::json(200, {}));
  const HttpClient client(HttpClientConfig{.base_url = server.base_url()});
  for (const std::string& value :
       std::vector<std::string>{"Bearer a\r\nX-Injected: 1", "Bearer a\nb", std::string("a\0b", 3)}) {
    HttpRequest request{.path = "/v1/models"};
    request.headers = {{"Authorization", value}};
    const auto response = client.send(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::InvalidRequest);
    // The error message must not contain the header value itself.
    EXPECT_EQ(response.error().message.find("X-Injected"), std::string::npos) << "the value must not be echoed";
  }
  // The server recorded no requests, which shows each bad request was refused before anything was
  // sent.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClientTest, FollowsRedirectsAndFullUrlsBypassTheBase) {
  FakeHttpServer server;
  FakeResponse moved = FakeResponse::text(302, "");
  moved.headers.push_back({"Location", "/new"});
  server.on("GET", "/old", moved);
  server.on("GET", "/new", FakeResponse::text(200, "here"));
  // The base URL points at port 1, where the test server is not listening. A success therefore
  // proves that a full URL in path bypasses the base, and that the relative Location /new is
  // resolved against the server that sent it.
  const HttpClient client(HttpClientConfig{.base_url = "http://127.0.0.1:1"});

  const auto response = client.send(HttpRequest{.path = server.base_url() + "/old"});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "here");
}

// pooled decides whether the clients share an HttpConnectionPool. connections is the number of
// accepted connections expected across the six requests.
struct ReuseCase {
  bool pooled = false;
  std::size_t connections = 0;
  // PrintTo gives gtest a readable name for the parameter in its failure output.
  friend void PrintTo(const ReuseCase& c, std::ostream* os) { *os << (c.pooled ? "pooled" : "unpooled"); }
};

class ConnectionReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// Requests in a row from clients that share a pool go over one connection, whatever their kind;
// without a pool each opens its own.
TEST_P(ConnectionReuseTest, RequestsInARowShareAConnectionOnlyThroughAPool) {
  FakeHttpServer server;
  server.on("GET", "/a", FakeResponse::text(200, "a"));
  server.on("POST", "/b", FakeResponse::json(200, {{"text", "b"}}));
  ConnectionCounter counter(server.port());
  // A null pool leaves every client without shared connections.
  const auto pool = GetParam().pooled ? std::make_shared<HttpConnectionPool>() : nullptr;

  HttpRequest upload{.method = HttpMethod::Post, .path = "/b"};
  // A 256 KiB multipart upload checks that a large POST body does not stop its connection from
  // being reused.
  upload.multipart = {{"file", std::string(256 * 1024, 'x'), "audio.wav", "audio/wav"}};
  // Two rounds of three requests make six. With a pool all six share one connection; without one,
  // each request opens its own.
  for (int round = 0; round < 2; ++round) {
    // A new client each time, as the service clients make them.
    const auto client = [&] {
      // A fresh client is built for every request, so any reuse can come only from the pool.
      return HttpClient(HttpClientConfig{.base_url = counter.base_url(), .connections = pool});
    };
    const auto got = client().send(HttpRequest{.path = "/a"});
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->body, "a");
    const auto posted = client().send(upload);
    ASSERT_TRUE(posted.has_value()) << posted.error().message;
    std::string streamed;
    const auto sunk = client().send_streaming(HttpRequest{.path = "/a"},
                                              [&](std::string_view chunk) {
                                                streamed.append(chunk);
                                                return true;
                                              },
                                              {});
    ASSERT_TRUE(sunk.has_value()) << sunk.error().message;
    EXPECT_EQ(streamed, "a");
  }
  EXPECT_EQ(server.request_count(), 6u);
  EXPECT_EQ(counter.accepted(), GetParam().connections);
}

// The naming lambda turns the two cases into the test names Pooled and Unpooled.
INSTANTIATE_TEST_SUITE_P(Pools, ConnectionReuseTest, ::testing::Values(ReuseCase{true, 1}, ReuseCase{false, 6}),
                         [](const auto& info) { return info.param.pooled ? "Pooled" : "Unpooled"; });

// The connection opened ahead carries nothing of the requests that follow: a HEAD for the base URL
// with no header but the User-Agent. The request after it goes out on that connection.
TEST(HttpClientTest, PreconnectOpensTheConnectionTheNextRequestUses) {
  FakeHttpServer server;
  server.on("POST", "/v1/audio/transcriptions", FakeResponse::json(200, {{"text", "ok"}}));
  ConnectionCounter counter(server.port());
  const HttpClient client(
      HttpClientConfig{.base_url = counter.base_url(), .connections = std::make_shared<HttpConnectionPool>()});

  // No route answers HEAD /: any status is a connection made.
  ASSERT_TRUE(client.preconnect(5s).has_value());
  // The preconnect is itself a request the server records, and it is the only one so far.
  ASSERT_EQ(server.request_count(), 1u);
  const auto opened = server.last_request();
  EXPECT_EQ(opened.method, "HEAD");
  EXPECT_EQ(opened.path, "/");
  EXPECT_EQ(opened.header("User-Agent"), "Tamberly/1.0.0");
  // The preconnect carries no Authorization header, even though the request after it does.
  EXPECT_FALSE(opened.header("Authorization").has_value());

  HttpRequest upload{.method = HttpMethod::Post, .path = "/v1/audio/transcriptions"};
  upload.headers = {{"Authorization", "Bearer sk-secret"}};
  upload.multipart = {{"file", "RIFF", "audio.wav", "audio/wav"}};
  const auto response = client.send(upload);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  // The preconnect and the upload together opened a single connection.
  EXPECT_EQ(counter.accepted(), 1u);
}

TEST(HttpClientTest, PreconnectFollowsNoRedirect) {
  FakeHttpServer elsewhere;
  FakeHttpServer server;
  FakeResponse moved = FakeResponse::text(301, "");
  // The Location points to a second server. It receives no request, so the 301 is not followed,
  // and the preconnect still succeeds.
  moved.headers.push_back({"Location", elsewhere.base_url() + "/"});
  server.on("HEAD", "/", moved);
  const HttpClient client(
      HttpClientConfig{.base_url = server.base_url(), .connections = std::make_shared<HttpConnectionPool>()});

  EXPECT_TRUE(client.preconnect(5s).has_value());
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// A request that timed out or was cancelled may still get its answer later on that connection: the
// connection is dropped, never handed to the next request, and limits and cancellation work on
// pooled connections as on new ones.
TEST(HttpClientTest, APooledRequestThatEndsEarlyLeavesItsConnectionUnused) {
  FakeHttpServer server;
  FakeResponse late = FakeResponse::text(200, "late answer");
  late.delay = 60s;
  server.on("GET", "/slow", late);
  server.on("GET", "/fast", FakeResponse::text(200, "fast answer"));
  ConnectionCounter counter(server.port());
  // The client's total limit is 0ms. The /slow request below sets its own 300ms limit, and that
  // limit is what ends it.
  const HttpClient client(HttpClientConfig{
      .base_url = counter.base_url(), .total_timeout_ms = 0ms, .connections = std::make_shared<HttpConnectionPool>()});
  // This request opens the first connection and leaves it in the pool, where /slow then picks it
  // up.
  ASSERT_TRUE(client.send(HttpRequest{.path = "/fast"}).has_value());

  const auto timed_out = client.send(HttpRequest{.path = "/slow", .total_timeout_ms = 300ms});
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_TRUE(timed_out.error().is_timeout()) << timed_out.error().message;
  // This /fast request must still get its own answer; the timed-out connection is not reused, so a
  // second connection is opened.
  auto after = client.send(HttpRequest{.path = "/fast"});
  ASSERT_TRUE(after.has_value()) << after.error().message;
  EXPECT_EQ(after->body, "fast answer");

  std::stop_source stop;
  std::expected<HttpResponse, HttpError> cancelled;
  std::thread worker([&] { cancelled = client.send(HttpRequest{.path = "/slow", .stop = stop.get_token()}); });
  // Four requests so far: /fast, the timed-out /slow, /fast, and this /slow. Waiting for the
  // fourth makes the cancellation hit a request the server already holds.
  ASSERT_TRUE(server.wait_for_requests(4, 10s));
  stop.request_stop();
  worker.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, HttpErrorKind::Cancelled);
  after = client.send(HttpRequest{.path = "/fast"});
  ASSERT_TRUE(after.has_value()) << after.error().message;
  EXPECT_EQ(after->body, "fast answer");
  // The first connection served until the time-out, the second until the cancellation, the third
  // the last request.
  EXPECT_EQ(counter.accepted(), 3u);
}

// Requests on many threads at once through one pool: each gets its own answer.
TEST(HttpClientTest, ThreadsSharingAPoolEachGetTheirOwnAnswers) {
  FakeHttpServer server;
  // The handler echoes the request path as the body, so an answer that reached the wrong thread
  // shows up as a mismatched body.
  server.on_pattern("GET", "/echo/.*",
                    [](const testing::RecordedRequest& request) { return FakeResponse::text(200, request.path); });
  const HttpClient client(
      HttpClientConfig{.base_url = server.base_url(), .connections = std::make_shared<HttpConnectionPool>()});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string path = "/echo/" + std::to_string(t) + "-" + std::to_string(i);
        const auto response = client.send(HttpRequest{.path = path});
        // A failed request, or a body carrying another request's path, counts as wrong. All 8 × 20
        // = 160 requests must match.
        if (!response || response->body != path) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tamberly::external
