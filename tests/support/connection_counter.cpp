/*
 * Runs a loopback TCP relay in front of a target port. An acceptor thread counts every accepted
 * connection and starts one relay thread for it; that thread opens its own connection to the
 * target and copies bytes both ways. All threads share one heap-allocated State and poll the same
 * eventfd, stop_fd. The destructor writes to stop_fd once, and because nothing reads it back it
 * stays readable, which wakes the acceptor and every relay together.
 */
#include "connection_counter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tamberly::testing {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

struct ConnectionCounter::State {
  int listener = -1;
  int port = 0;
  int target_port = 0;
  int stop_fd = -1;  // readable once the counter is being destroyed
  std::atomic<std::size_t> accepted{0};
  std::mutex mutex;
  std::vector<std::thread> relays;
  std::thread acceptor;

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      // Only a poll failure other than EINTR ends accepting for good.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The count goes up before the relay connects to the target, so a connection the target
      // refuses still counts.
      ++accepted;
      std::lock_guard lock(mutex);
      // Each relay thread owns client and closes it before it returns.
      relays.emplace_back([this, client] { relay(client); });
    }
  }

  // Passes bytes both ways until both directions are closed or the counter stops.
  void relay(int client) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(target_port);
    // If the target cannot be reached, the client is closed at once and sees its connection end
    // with no data.
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) close(server);
      close(client);
      return;
    }
    // Bytes go on as they came: no waiting for acknowledgements between the pieces of an answer.
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool client_open = true;  // the client still sends
    bool server_open = true;  // the server still sends
    char buffer[64 * 1024];
    // The relay ends when both directions have finished, when a write fails, or when stop_fd
    // becomes readable.
    while (client_open || server_open) {
      pollfd fds[3] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                       {server, static_cast<short>(server_open ? POLLIN : 0), 0},
                       {stop_fd, POLLIN, 0}};
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents != 0) break;
      // A recv of 0, or an error other than EINTR, marks that direction finished and shuts down
      // writing on the other socket, passing the half-close on; only a failed write ends the whole
      // relay.
      const auto pump = [&](int from, int to, bool& open) {
        const ssize_t got = recv(from, buffer, sizeof buffer, 0);
        if (got > 0) return write_all(to, buffer, static_cast<std::size_t>(got));
        if (got < 0 && errno == EINTR) return true;
        open = false;
        shutdown(to, SHUT_WR);
        return true;
      };
      if (client_open && fds[0].revents != 0 && !pump(client, server, client_open)) break;
      if (server_open && fds[1].revents != 0 && !pump(server, client, server_open)) break;
    }
    close(server);
    close(client);
  }
};

ConnectionCounter::ConnectionCounter(int target_port) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.target_port = target_port;
  state.stop_fd = eventfd(0, EFD_CLOEXEC);
  state.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  // Binding port 0 lets the system pick a free port, and getsockname reads that port back into
  // address.
  if (state.stop_fd < 0 || state.listener < 0 ||
      bind(state.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(state.listener, 16) != 0 ||
      getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("connection counter: cannot listen on 127.0.0.1");
  state.port = ntohs(address.sin_port);
  // state refers to the heap State, so the thread's reference stays valid until the destructor
  // joins it.
  state.acceptor = std::thread([&state] { state.accept_loop(); });
}

ConnectionCounter::~ConnectionCounter() {
  const std::uint64_t one = 1;
  // An eventfd accepts writes of exactly 8 bytes; the result is not checked.
  [[maybe_unused]] const auto written = write(state_->stop_fd, &one, sizeof one);
  // The acceptor is joined before the relays, so the relays list stops growing before it is
  // walked.
  state_->acceptor.join();
  for (auto& relay : state_->relays) relay.join();
  // The sockets are closed only after every thread that polls them has been joined.
  close(state_->listener);
  close(state_->stop_fd);
}

std::string ConnectionCounter::base_url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port);
}

int ConnectionCounter::port() const {
  return state_->port;
}

std::size_t ConnectionCounter::accepted() const {
  return state_->accepted.load();
}

}  // namespace tamberly::testing
