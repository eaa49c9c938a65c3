/*
 * Decodes a whole MP3 file into one interleaved float buffer with libmpg123. The handle is limited
 * to 32-bit float output, and the file is read in 8 KiB pieces. The first format seen fixes the
 * rate and channel count for the rest of the file.
 */
#include "audio/mp3_decoder.h"

#include <mpg123.h>

#include <array>
#include <memory>
#include <mutex>

namespace tamberly::audio {
namespace {

// mpg123_close runs before mpg123_delete, so an opened file is closed along with its handle.
struct HandleDeleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};

std::string handle_error(mpg123_handle* handle) {
  return mpg123_strerror(handle);
}

}  // namespace

std::expected<PcmSound, std::string> decode_mp3_file(const std::filesystem::path& path) {
  static std::once_flag init_once;
  std::call_once(init_once, [] { mpg123_init(); });  // a no-op on current libmpg123; needed on old ones

  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
  if (!handle) return std::unexpected(std::string(mpg123_plain_strerror(error)));

  // Float output at the file's own rate and channel count; the sound server converts the rest.
  mpg123_format_none(handle.get());
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i) {
    // Allows every rate the library supports, mono or stereo, but only 32-bit float, so every byte
    // read is float data.
    mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  }
  if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) return std::unexpected(handle_error(handle.get()));

  PcmSound sound;
  std::array<unsigned char, 8192> buffer{};
  for (;;) {
    std::size_t bytes = 0;
    const int status = mpg123_read(handle.get(), buffer.data(), buffer.size(), &bytes);
    // The format is read on a NEW_FORMAT status, or while no rate is known yet. A later change in
    // rate or channels fails the decode.
    if (status == MPG123_NEW_FORMAT || sound.sample_rate_hz == 0) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) == MPG123_OK) {
        if (sound.sample_rate_hz != 0 &&
            (sound.sample_rate_hz != static_cast<std::uint32_t>(rate) || sound.channels != channels)) {
          return std::unexpected(std::string("再生中に音声フォーマットが変わりました"));
        }
        sound.sample_rate_hz = static_cast<std::uint32_t>(rate);
        sound.channels = static_cast<std::uint16_t>(channels);
      }
    }
    const auto* floats = reinterpret_cast<const float*>(buffer.data());
    // bytes / sizeof(float) whole samples are appended; a full 8192-byte read gives 2048.
    sound.samples.insert(sound.samples.end(), floats, floats + bytes / sizeof(float));
    // The bytes of the final read are appended before DONE ends the loop.
    if (status == MPG123_DONE) break;
    if (status != MPG123_OK && status != MPG123_NEW_FORMAT) return std::unexpected(handle_error(handle.get()));
  }
  // A file that opened but produced no samples or no format still counts as a failure.
  if (sound.samples.empty() || sound.sample_rate_hz == 0 || sound.channels == 0) {
    return std::unexpected(std::string("音声データをデコードできません"));
  }
  return sound;
}

}  // namespace tamberly::audio
