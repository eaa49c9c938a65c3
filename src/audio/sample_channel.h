// The bounded channel that carries sample chunks from the stream's data callback (the platform's
// audio thread) to the capture thread. The sender never waits (try_send): when the channel is full,
// or the capture thread has dropped its end, the chunk is discarded.
#pragma once

#include "core/channel.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tamberly::audio {

// Mono f32 samples at the device's rate: the output of one data callback.
using SampleChunk = std::vector<float>;

inline constexpr std::size_t kSampleChannelCapacity = 256;

using SampleSender = core::Sender<SampleChunk>;
using SampleReceiver = core::Receiver<SampleChunk>;

inline std::pair<SampleSender, SampleReceiver> make_sample_channel(
    std::size_t capacity_chunks = kSampleChannelCapacity) {
  return core::make_channel<SampleChunk>(capacity_chunks);
}

}  // namespace tamberly::audio
