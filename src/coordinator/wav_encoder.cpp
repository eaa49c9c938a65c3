/*
 * Encodes float samples as a WAV file held in a string by pointing libsndfile's virtual I/O at a
 * growable buffer. encode_wav converts every sample to 16 bits itself. It then opens a write-mode
 * handle over a MemoryFile, whose five callbacks share that file's bytes and cursor. Closing the
 * handle lets libsndfile complete the header before the bytes are moved out.
 */
#include "coordinator/wav_encoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tamberly::coordinator {
namespace {

// The file libsndfile writes, held in memory: it writes the header, the samples, then seeks back
// to fill in the sizes.
struct MemoryFile {
  // bytes holds everything written so far; position is the shared cursor, which a seek may leave
  // past the end.
  std::string bytes;
  sf_count_t position = 0;
};

MemoryFile& file_of(void* user) {
  return *static_cast<MemoryFile*>(user);
}

sf_count_t memory_length(void* user) {
  return static_cast<sf_count_t>(file_of(user).bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  MemoryFile& file = file_of(user);
  const sf_count_t base = whence == SEEK_CUR   ? file.position
                          : whence == SEEK_END ? static_cast<sf_count_t>(file.bytes.size())
                                               : 0;
  // Negative results clamp to zero: position 10 with SEEK_CUR and offset -20 gives 0. A seek past
  // the end is kept as it is.
  file.position = std::max<sf_count_t>(0, base + offset);
  return file.position;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* user) {
  MemoryFile& file = file_of(user);
  const auto size = static_cast<sf_count_t>(file.bytes.size());
  // With size 44, position 40 and count 10 this copies 4 bytes; a cursor at or past the end copies
  // none.
  const sf_count_t available = std::clamp<sf_count_t>(size - file.position, 0, count);
  std::memcpy(destination, file.bytes.data() + file.position, static_cast<std::size_t>(available));
  file.position += available;
  return available;
}

sf_count_t memory_write(const void* source, sf_count_t count, void* user) {
  MemoryFile& file = file_of(user);
  const auto end = static_cast<std::size_t>(file.position + count);
  // Writing 8 bytes at position 40 of a 44-byte buffer grows it to 48; resize zero-fills any gap
  // left by a seek past the end.
  if (end > file.bytes.size()) file.bytes.resize(end);
  std::memcpy(file.bytes.data() + file.position, source, static_cast<std::size_t>(count));
  file.position += count;
  return count;
}

sf_count_t memory_tell(void* user) {
  return file_of(user).position;
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::int16_t wav_sample_from_float(float sample) {
  if (std::isnan(sample)) return 0;
  // After the first clamp the product lies within -32767 ... 32767: 0.5 gives 16383.5, truncated
  // to 16383, and -2.0 gives -32767.
  const float scaled = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0F, 32767.0F));
}

std::string encode_wav(std::span<const float> samples) {
  // The samples are converted here, not by libsndfile: the upload wants truncation toward zero.
  std::vector<short> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), wav_sample_from_float);

  MemoryFile file;
  // For 1,000 samples this reserves 2,044 bytes.
  file.bytes.reserve(kWavHeaderBytes + 2 * samples.size());
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  info.samplerate = static_cast<int>(kWavSampleRateHz);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  {
    // Writing to memory fails only when memory does, which ends the program anyway.
    const std::unique_ptr<SNDFILE, SndfileCloser> wav(sf_open_virtual(&io, SFM_WRITE, &info, &file));
    if (wav) sf_write_short(wav.get(), pcm.data(), static_cast<sf_count_t>(pcm.size()));
  }
  // The inner scope has already closed the handle, so the sizes libsndfile seeks back to write are
  // in the bytes.
  return std::move(file.bytes);
}

}  // namespace tamberly::coordinator
