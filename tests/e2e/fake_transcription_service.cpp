/*
 * Stands in for the transcription endpoint: the constructor routes POSTs on the transcription path
 * to answer, which checks the key and the "file" and "model" parts, then decodes the file from
 * memory through libsndfile's virtual I/O and measures its length and loudness. Each such request,
 * good or bad, takes the next upload number under the mutex. Failures are recorded and answered
 * with HTTP 400; successes record their length and get the answer at that number. The accessors
 * copy the recorded state under the same mutex.
 */
#include "fake_transcription_service.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace tamberly::testing {
namespace {

// A WAV file in memory as libsndfile reads it.
struct MemoryFile {
  // A reference, so the string must outlive this struct; read_upload keeps both within its own
  // scope.
  const std::string& bytes;
  sf_count_t position = 0;
};

SF_VIRTUAL_IO memory_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* data) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->bytes.size()); };
  io.seek = [](sf_count_t offset, int whence, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    const sf_count_t size = static_cast<sf_count_t>(file->bytes.size());
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : size;
    // Seeks past either end are clamped into 0..size, and the clamped position is what is reported
    // back.
    file->position = std::clamp<sf_count_t>(base + offset, 0, size);
    return file->position;
  };
  io.read = [](void* out, sf_count_t count, void* data) {
    auto* file = static_cast<MemoryFile*>(data);
    const sf_count_t left = static_cast<sf_count_t>(file->bytes.size()) - file->position;
    // At the end `left` is 0, so zero bytes are copied and 0 is returned, which ends the read.
    const sf_count_t taken = std::min(count, left);
    std::memcpy(out, file->bytes.data() + file->position, static_cast<std::size_t>(taken));
    file->position += taken;
    return taken;
  };
  // Writes are refused by reporting zero bytes written; the file is only ever opened for reading.
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* data) { return static_cast<MemoryFile*>(data)->position; };
  return io;
}

struct Upload {
  double seconds = 0;
  double loudest_rms = 0;  // of the loudest 100 ms
};

// The upload as audio, or what keeps it from being the WAV the program is meant to send.
std::string read_upload(const std::string& bytes, Upload& upload) {
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io = memory_io();
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (sound == nullptr) return std::string("not a sound file: ") + sf_strerror(nullptr);
  std::string problem;
  // Each failing check overwrites the previous one, so only the last is reported. For example, a
  // stereo 44.1 kHz file reports its channel count.
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) problem = "not a WAV file";
  if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) problem = "not 16-bit PCM";
  if (info.samplerate != 16000) problem = "sample rate " + std::to_string(info.samplerate) + " Hz, not 16000";
  if (info.channels != 1) problem = std::to_string(info.channels) + " channels, not one";
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  // The frames are read only when every format check passed.
  if (problem.empty() && sf_readf_float(sound, samples.data(), info.frames) != info.frames) problem = "short data";
  sf_close(sound);
  if (!problem.empty()) return problem;

  // With one channel, the sample count equals the frame count: 32000 samples give 2.0 s.
  upload.seconds = static_cast<double>(samples.size()) / 16000.0;
  constexpr std::size_t kWindow = 1600;
  // Windows of 1600 samples (100 ms) step by 800, so they overlap by half. Fewer than 1600 samples
  // means no window is measured, loudest_rms stays 0, and answer reports silence.
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow / 2) {
    double energy = 0;
    for (std::size_t i = start; i < start + kWindow; ++i) energy += double(samples[i]) * samples[i];
    upload.loudest_rms = std::max(upload.loudest_rms, std::sqrt(energy / kWindow));
  }
  return {};
}

}  // namespace

FakeTranscriptionService::FakeTranscriptionService(std::vector<std::string> answers, UploadExpectations expectations)
    : answers_(std::move(answers)), expectations_(std::move(expectations)) {
  server_.on("POST", "/v1/audio/transcriptions", [this](const RecordedRequest& request) { return answer(request); });
}

FakeResponse FakeTranscriptionService::answer(const RecordedRequest& request) {
  std::string problem;
  Upload upload;
  if (request.header("Authorization") != "Bearer " + expectations_.api_key) {
    problem = "the request does not carry the stored key";
  } else if (const RecordedPart* file = request.part("file"); file == nullptr) {
    problem = "no part \"file\"";
  } else if (const RecordedPart* model = request.part("model"); model == nullptr || model->content.empty()) {
    problem = "no model named";
  } else if (problem = read_upload(file->content, upload); problem.empty()) {
    if (upload.seconds < expectations_.min_seconds || upload.seconds > expectations_.max_seconds) {
      problem = "a recording of " + std::to_string(upload.seconds) + " s, expected " +
                std::to_string(expectations_.min_seconds) + " to " + std::to_string(expectations_.max_seconds) + " s";
    } else if (upload.loudest_rms < 0.01) {
      problem = "the recording is silent (loudest RMS " + std::to_string(upload.loudest_rms) + ")";
    }
  }

  std::lock_guard lock(mutex_);
  // Rejected uploads take a number too, so they use up an answer. With answers {"a", "b"} and the
  // first upload rejected, the second gets "b".
  const std::size_t index = uploads_++;
  if (!problem.empty()) {
    problems_.push_back("upload " + std::to_string(index + 1) + ": " + problem);
    return FakeResponse::json(400, {{"error", {{"message", problem}, {"type", "invalid_request_error"}}}});
  }
  seconds_.push_back(upload.seconds);
  // The empty check comes first because answers_.size() - 1 would wrap around otherwise. The min
  // repeats the last text once the answers run out.
  const std::string text = answers_.empty() ? std::string() : answers_[std::min(index, answers_.size() - 1)];
  return FakeResponse::json(200, {{"text", text}});
}

std::size_t FakeTranscriptionService::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::vector<std::string> FakeTranscriptionService::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

std::vector<double> FakeTranscriptionService::upload_seconds() const {
  std::lock_guard lock(mutex_);
  return seconds_;
}

}  // namespace tamberly::testing
