#include "speech/decode/ctc.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tamberly::speech::decode {
namespace {

// The first index of the largest number: an entry wins only when strictly greater, so equal maxima
// keep the lowest index, and a NaN never wins, wherever it stands. A row of NaNs alone has no
// winner. An empty row gives 0.
std::optional<std::int64_t> arg_max(std::span<const float> row) {
  if (row.empty()) return 0;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (std::isnan(row[i])) continue;
    if (!best || row[i] > row[*best]) best = i;
  }
  if (!best) return std::nullopt;
  return static_cast<std::int64_t>(*best);
}

}  // namespace

std::vector<CtcResult> ctc_greedy_decode(LogitsView logits, std::span<const std::int64_t> valid_lengths,
                                         std::int64_t blank_id) {
  const std::size_t frame_values = logits.vocabulary;
  const std::size_t item_values = logits.frames * frame_values;
  if (logits.values.size() < logits.batch * item_values) return {};

  const std::size_t items = std::min(logits.batch, valid_lengths.size());
  std::vector<CtcResult> results(items);
  for (std::size_t b = 0; b < items; ++b) {
    const auto length = static_cast<std::size_t>(
        std::clamp<std::int64_t>(valid_lengths[b], 0, static_cast<std::int64_t>(logits.frames)));
    std::int64_t previous = -1;
    for (std::size_t f = 0; f < length; ++f) {
      // A frame without a single number says nothing: it counts as a blank.
      const std::int64_t best =
          arg_max(logits.values.subspan(b * item_values + f * frame_values, frame_values)).value_or(blank_id);
      if (best != previous && best != blank_id) {
        results[b].tokens.push_back(best);
        results[b].timestamps.push_back(static_cast<std::int32_t>(f));
      }
      previous = best;
    }
  }
  return results;
}

}  // namespace tamberly::speech::decode
