/*
 * Turns mono device-rate float samples into 16 kHz output through one libsoxr converter per
 * recording, or copies them unchanged when the two rates match. create picks the mode.
 * resample_chunk gathers incoming chunks in pending_ and hands whole 1024-frame blocks to
 * convert_block, keeping any remainder for the next call. flush pads that remainder with zeros,
 * converts it and then drains what the filter still holds back. The converter carries filter state
 * from block to block, so calls must come in recording order, with flush once at the end.
 */
#include "audio/capture_resampler.h"

#include <fmt/format.h>
#include <soxr.h>

#include <utility>

namespace tamberly::audio {

void CaptureResampler::SoxrDeleter::operator()(soxr* converter) const {
  soxr_delete(converter);
}

std::expected<CaptureResampler, std::string> CaptureResampler::create(std::uint32_t input_rate_hz,
                                                                      std::uint32_t output_rate_hz) {
  // Equal nonzero rates need no filter, so the object runs in pass-through mode with no converter.
  if (input_rate_hz == output_rate_hz && input_rate_hz != 0) {
    return CaptureResampler(input_rate_hz, output_rate_hz, nullptr);
  }
  if (input_rate_hz == 0) return std::unexpected(std::string("入力サンプルレートが0です"));
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  // One channel of 32-bit floats in and out, high quality, one worker thread.
  soxr_t converter = soxr_create(input_rate_hz, output_rate_hz, 1, &error, &io, &quality, &runtime);
  if (error != nullptr || converter == nullptr) {
    // soxr may hand back a converter together with an error; it is freed before the error text is
    // returned.
    if (converter != nullptr) soxr_delete(converter);
    return std::unexpected(std::string(soxr_strerror(error)));
  }
  return CaptureResampler(input_rate_hz, output_rate_hz, std::unique_ptr<soxr, SoxrDeleter>(converter));
}

CaptureResampler::CaptureResampler(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz,
                                   std::unique_ptr<soxr, SoxrDeleter> converter)
    : converter_(std::move(converter)),
      frames_needed_(converter_ ? kChunkFrames : 0),
      input_rate_hz_(input_rate_hz),
      output_rate_hz_(output_rate_hz) {
  pending_.reserve(2 * kChunkFrames);
}

CaptureResampler::CaptureResampler(CaptureResampler&&) noexcept = default;
CaptureResampler& CaptureResampler::operator=(CaptureResampler&&) noexcept = default;
CaptureResampler::~CaptureResampler() = default;

std::expected<void, std::string> CaptureResampler::convert_block(std::span<const float> block,
                                                                 std::vector<float>& out) {
  // Room for the block's share plus what the filter may release from earlier blocks.
  const std::size_t room = block.size() * output_rate_hz_ / input_rate_hz_ + 64;
  // Example: a 1024-frame block from 48000 Hz to 16000 Hz gives room = 1024 * 16000 / 48000 = 341,
  // plus 64, so 405 output slots per pass.
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t start = out.size();
    out.resize(start + room);
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    // A null input pointer means end of input to soxr; an empty block is never passed here.
    soxr_error_t error = soxr_process(converter_.get(), block.data() + consumed, block.size() - consumed, &in_done,
                                      out.data() + start, room, &out_done);
    // Shrinks out to what soxr actually wrote, also on error, so no unwritten slots stay in the
    // result.
    out.resize(start + out_done);
    if (error != nullptr) return std::unexpected(std::string(error));
    consumed += in_done;
    // The block is done when all input is consumed and soxr left part of the room unused, so it
    // had nothing more to give; a full slab may mean more is waiting, and the loop offers another.
    if (consumed >= block.size() && out_done < room) return {};
    // A pass with no progress at all also ends the loop, so it cannot spin.
    if (in_done == 0 && out_done == 0) return {};
  }
}

std::expected<std::vector<float>, std::string> CaptureResampler::resample_chunk(std::span<const float> chunk) {
  if (!converter_) return std::vector<float>(chunk.begin(), chunk.end());
  pending_.insert(pending_.end(), chunk.begin(), chunk.end());
  std::vector<float> result;
  std::size_t taken = 0;
  // Example: 500 frames left from before plus a 960-frame chunk make 1460, so one block of 1024 is
  // converted and 436 wait.
  while (pending_.size() - taken >= frames_needed_) {
    auto converted = convert_block(std::span<const float>(pending_).subspan(taken, frames_needed_), result);
    taken += frames_needed_;
    frames_needed_ = chunk_size_;
    if (!converted) {
      // The failed block is counted as taken, so it is dropped together with the blocks already
      // converted.
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
      return std::unexpected(fmt::format("リサンプリング処理エラー: {}", converted.error()));
    }
  }
  // One erase after the loop removes every converted block without shifting the vector once per
  // block.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
  return result;
}

std::vector<float> CaptureResampler::flush() {
  std::vector<float> out;
  if (!converter_) {
    out.swap(pending_);
    return out;
  }
  if (!pending_.empty()) {
    // Zero padding fills the last block to 1024 frames, which adds a short stretch of silence to
    // the end of the output.
    pending_.resize(frames_needed_, 0.0f);
    // On failure everything converted in this call is discarded and the filter is not drained.
    if (!convert_block(pending_, out)) return {};
    pending_.clear();
  }
  // End of input: the filter releases the samples it still holds back.
  for (;;) {
    const std::size_t start = out.size();
    const std::size_t room = 1024;
    out.resize(start + room);
    std::size_t out_done = 0;
    // A null input with length 0 tells soxr that input has ended; soxr then releases what it
    // holds, 1024 slots per pass, until a pass returns nothing.
    soxr_error_t error = soxr_process(converter_.get(), nullptr, 0, nullptr, out.data() + start, room, &out_done);
    out.resize(start + out_done);
    if (error != nullptr || out_done == 0) break;
  }
  return out;
}

}  // namespace tamberly::audio
