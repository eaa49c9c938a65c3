// A small typed multi-producer, single-consumer channel, unbounded or bounded.
//
//   auto [tx, rx] = core::make_channel<Command>();
//   tx.send(Command::Start);                   // never blocks; fails once the receiver is gone
//   auto got = rx.recv_for(100ms);             // a value, RecvError::Timeout or ::Disconnected
//
//   auto [chunks_tx, chunks_rx] = core::make_channel<Chunk>(256);
//   chunks_tx.try_send(chunk);                 // false (the chunk dropped) when full or closed
//
// Senders are copyable; when the last one is destroyed the receiver drains what is queued and then
// reports Disconnected. When the receiver is destroyed, every send fails with ChannelClosed.
// All members are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace tamberly::core {

struct ChannelClosed {};
enum class RecvError { Timeout, Disconnected };

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity_values) : capacity(capacity_values) {}
  const std::size_t capacity;  // what try_send queues at most
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues whatever the bound: a bounded channel is fed with try_send.
  std::expected<void, ChannelClosed> send(T value) const {
    if (!state_) return std::unexpected(ChannelClosed{});
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::unexpected(ChannelClosed{});
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return {};
  }

  // Never waits: false when the value was dropped (the channel full, or the receiver gone).
  bool try_send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->queue.size() >= state_->capacity) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

  // True while a receiver exists to take what is sent.
  bool is_connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next value; nullopt once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop(lock);
  }

  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    const bool woke =
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!woke) return std::unexpected(RecvError::Timeout);
    auto value = pop(lock);
    if (!value) return std::unexpected(RecvError::Disconnected);
    return std::move(*value);
  }

  // A queued value without waiting: a value, Timeout when empty, Disconnected when empty and closed.
  std::expected<T, RecvError> try_recv() { return recv_for(std::chrono::nanoseconds(0)); }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::optional<T> pop(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);  // destroyed outside the lock
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

inline constexpr std::size_t kUnboundedChannel = std::numeric_limits<std::size_t>::max();

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity_values = kUnboundedChannel) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity_values);
  return {Sender<T>(state), Receiver<T>(state)};
}

// The texts logs and error messages use for channel failures.
constexpr std::string_view error_text(ChannelClosed) {
  return "sending on a closed channel";
}

// For a wait that ended without a value (recv_for).
constexpr std::string_view error_text(RecvError error) {
  return error == RecvError::Timeout ? "timed out waiting on channel" : "channel is empty and sending half is closed";
}

}  // namespace tamberly::core
