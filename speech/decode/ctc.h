// Greedy CTC decoding: the best id of every frame, repeats merged, blanks dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tamberly::speech::decode {

// A read-only view of batch x frames x vocabulary logits, row-major.
struct LogitsView {
  std::span<const float> values;
  std::size_t batch = 0;
  std::size_t frames = 0;
  std::size_t vocabulary = 0;
};

struct CtcResult {
  std::vector<std::int64_t> tokens;      // emitted ids in time order
  std::vector<std::int32_t> timestamps;  // the frame at which each token was emitted

  friend bool operator==(const CtcResult&, const CtcResult&) = default;
};

// One result per batch item that has a valid length, in batch order. A length beyond the frames
// the logits hold is cut to them, and a view whose values are fewer than its shape decodes
// nothing: decoding never reads outside the logits.
std::vector<CtcResult> ctc_greedy_decode(LogitsView logits, std::span<const std::int64_t> valid_lengths,
                                         std::int64_t blank_id);

}  // namespace tamberly::speech::decode
