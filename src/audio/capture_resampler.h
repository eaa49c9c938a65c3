// Conversion of one recording's mono device-rate samples to 16 kHz, in fixed blocks of 1024 input
// frames (libsoxr, high quality, one thread). One converter per recording: it carries filter state
// from block to block.
//
// Not thread-safe; it lives on the capture thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace tamberly::audio {

class CaptureResampler {
 public:
  static constexpr std::size_t kChunkFrames = 1024;

  // Fails with the converter's own text (e.g. for an input rate of 0). At 16000 Hz no converter is
  // created and samples pass through unchanged.
  static std::expected<CaptureResampler, std::string> create(std::uint32_t input_rate_hz,
                                                             std::uint32_t output_rate_hz = 16000);

  CaptureResampler(CaptureResampler&&) noexcept;
  CaptureResampler& operator=(CaptureResampler&&) noexcept;
  ~CaptureResampler();

  // Converts every whole block of 1024 frames now pending; what is short of a block waits for the
  // next chunk. Fails with "リサンプリング処理エラー: {}"; the samples still pending stay.
  std::expected<std::vector<float>, std::string> resample_chunk(std::span<const float> chunk);

  // End of the recording: pads the pending frames with zeros to a whole block, converts it and
  // drains what the converter still holds. A conversion failure drops the tail.
  std::vector<float> flush();

  bool has_converter() const { return converter_ != nullptr; }
  std::uint32_t input_rate_hz() const { return input_rate_hz_; }
  std::size_t pending_frames() const { return pending_.size(); }

 private:
  struct SoxrDeleter {
    void operator()(soxr* converter) const;
  };

  CaptureResampler(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz,
                   std::unique_ptr<soxr, SoxrDeleter> converter);
  std::expected<void, std::string> convert_block(std::span<const float> block, std::vector<float>& out);

  std::vector<float> pending_;
  std::unique_ptr<soxr, SoxrDeleter> converter_;
  std::size_t chunk_size_ = kChunkFrames;
  std::size_t frames_needed_ = 0;
  std::uint32_t input_rate_hz_ = 0;
  std::uint32_t output_rate_hz_ = 16000;
};

}  // namespace tamberly::audio
