// The bounded channel that carries sample chunks from the stream's data callback (the platform's
// audio thread) to the capture thread. The sender never waits: when the channel is full, or the
// capture thread has dropped its end, the chunk is discarded.
#pragma once

#include "core/channel.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tamberly::audio {

// Mono f32 samples at the device's rate: the output of one data callback.
using SampleChunk = std::vector<float>;

inline constexpr std::size_t kSampleChannelCapacity = 256;

namespace detail {

struct SampleChannelState {
  explicit SampleChannelState(std::size_t capacity_chunks) : capacity(capacity_chunks) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SampleChunk> queue;
  const std::size_t capacity;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

// The one sending end (move-only: the stream's callback owns it).
class SampleSender {
 public:
  SampleSender() = default;
  explicit SampleSender(std::shared_ptr<detail::SampleChannelState> state) : state_(std::move(state)) {}
  SampleSender(SampleSender&& other) noexcept : state_(std::move(other.state_)) {}
  SampleSender& operator=(SampleSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  SampleSender(const SampleSender&) = delete;
  SampleSender& operator=(const SampleSender&) = delete;
  ~SampleSender() { close(); }

  // False when the chunk was discarded (channel full or receiver gone).
  bool try_send(SampleChunk chunk) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive || state_->queue.size() >= state_->capacity) return false;
      state_->queue.push_back(std::move(chunk));
    }
    state_->ready.notify_one();
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::SampleChannelState> state_;
};

class SampleReceiver {
 public:
  SampleReceiver() = default;
  explicit SampleReceiver(std::shared_ptr<detail::SampleChannelState> state) : state_(std::move(state)) {}
  SampleReceiver(SampleReceiver&& other) noexcept : state_(std::move(other.state_)) {}
  SampleReceiver& operator=(SampleReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  SampleReceiver(const SampleReceiver&) = delete;
  SampleReceiver& operator=(const SampleReceiver&) = delete;
  ~SampleReceiver() { close(); }

  // A chunk, RecvError::Timeout, or RecvError::Disconnected once the sender is gone and all is read.
  template <typename Rep, typename Period>
  std::expected<SampleChunk, core::RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return std::unexpected(core::RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || !state_->sender_alive; });
    if (!state_->queue.empty()) {
      SampleChunk chunk = std::move(state_->queue.front());
      state_->queue.pop_front();
      return chunk;
    }
    return std::unexpected(state_->sender_alive ? core::RecvError::Timeout : core::RecvError::Disconnected);
  }

  std::expected<SampleChunk, core::RecvError> try_recv() { return recv_for(std::chrono::nanoseconds(0)); }

 private:
  void close() {
    if (!state_) return;
    std::deque<SampleChunk> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::SampleChannelState> state_;
};

inline std::pair<SampleSender, SampleReceiver> make_sample_channel(
    std::size_t capacity_chunks = kSampleChannelCapacity) {
  auto state = std::make_shared<detail::SampleChannelState>(capacity_chunks);
  return {SampleSender(state), SampleReceiver(state)};
}

}  // namespace tamberly::audio
