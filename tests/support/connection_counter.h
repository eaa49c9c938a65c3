// A TCP relay on 127.0.0.1 in front of a test server, counting the connections clients open to it
// (each accept()): how many TCP connections a series of requests cost.
//
//   FakeHttpServer server;
//   ConnectionCounter counter(server.port());
//   config.base_url = counter.base_url();
//   ... requests ...
//   EXPECT_EQ(counter.accepted(), 1u);
//
// Every accepted connection gets one connection to the server; bytes pass unchanged both ways, and
// either side closing its direction is passed on.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tamberly::testing {

class ConnectionCounter {
 public:
  explicit ConnectionCounter(int target_port);
  ~ConnectionCounter();
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  int port() const;
  // The connections accepted so far.
  std::size_t accepted() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tamberly::testing
