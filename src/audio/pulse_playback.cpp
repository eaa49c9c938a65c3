/*
 * Plays a decoded sound once through a fresh PulseAudio connection, blocking the caller until the
 * server has drained it. play_pcm_blocking scales a copy of the samples by the volume, connects,
 * holds the loop's lock for the rest of the call and opens a PlaybackStream on the default output.
 * When that stream is not ready, it lists the outputs with output_names and tries each in turn.
 * PlaybackStream waits for the stream to become ready, writes in pieces as the server makes room,
 * then drains.
 */
#include "audio/pulse_playback.h"

#include "audio/pulse_connection.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tamberly::audio {
namespace {

// The names of the outputs, in the server's order. Call with the main loop locked.
std::vector<std::string> output_names(const PulseConnection& connection) {
  // Passed as userdata so the list callback reaches both the loop to signal and the vector to
  // fill; it lives on this stack frame, which outlasts the query because wait blocks until the
  // list ends.
  struct Query {
    pa_threaded_mainloop* mainloop;
    std::vector<std::string> names;
  } query{connection.mainloop(), {}};
  auto* operation = pa_context_get_sink_info_list(
      connection.context(),
      [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* query = static_cast<Query*>(userdata);
        // The callback runs once per output and then once more with eol set; only that last call,
        // or one with no info, ends the wait.
        if (eol != 0 || info == nullptr) {
          pulse_signal(query->mainloop);
          return;
        }
        if (info->name != nullptr) query->names.emplace_back(info->name);
      },
      &query);
  // A null operation makes wait return false, and the empty list is returned.
  connection.wait(operation);
  return query.names;
}

// A connected playback stream; unreferenced by the destructor. Used with the main loop locked.
class PlaybackStream {
 public:
  PlaybackStream(const PulseConnection& connection, const pa_sample_spec& sample_spec, const char* device)
      : connection_(connection) {
    // When creation fails, stream_ stays null, so ready() is false and the destructor does
    // nothing.
    stream_ = pa_stream_new(connection.context(), "効果音", &sample_spec, nullptr);
    if (stream_ == nullptr) return;
    // Both callbacks only wake the loop: the constructor waits on state changes, and play waits on
    // room to write.
    pa_stream_set_state_callback(stream_, &PlaybackStream::signal, connection.mainloop());
    pa_stream_set_write_callback(stream_, &PlaybackStream::signal_write, connection.mainloop());
    if (pa_stream_connect_playback(stream_, device, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) return;
    // Stops at READY or when the state leaves the good ones; after a failed connect on the line
    // above, the stream ends up not ready.
    while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_READY) {
      pa_threaded_mainloop_wait(connection.mainloop());
    }
  }
  ~PlaybackStream() {
    if (stream_ == nullptr) return;
    // Callbacks are cleared before disconnecting so none signals through a stream being released.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  bool ready() const { return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY; }

  std::expected<void, std::string> play(const std::vector<float>& samples) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(samples.data());
    // Counts bytes, not samples: 1000 float samples are 4000 bytes, written in as many pieces as
    // the server has room for.
    const std::size_t total = samples.size() * sizeof(float);
    std::size_t written = 0;
    while (written < total) {
      if (!ready()) return std::unexpected(connection_.last_error());
      const std::size_t writable = pa_stream_writable_size(stream_);
      // The library reports an error from pa_stream_writable_size as (size_t)-1.
      if (writable == static_cast<std::size_t>(-1)) return std::unexpected(connection_.last_error());
      // With no room yet, the loop waits for the write callback or a state change, then checks
      // again.
      if (writable == 0) {
        pa_threaded_mainloop_wait(connection_.mainloop());
        continue;
      }
      const std::size_t n = std::min(writable, total - written);
      if (pa_stream_write(stream_, data + written, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        return std::unexpected(connection_.last_error());
      }
      written += n;
    }
    // Draining waits until the server has played everything written, so play returns only after
    // the sound has ended.
    struct Drained {
      pa_threaded_mainloop* mainloop;
      bool success = false;
    } drained{connection_.mainloop(), false};
    auto* operation = pa_stream_drain(
        stream_,
        [](pa_stream*, int success, void* userdata) {
          auto* drained = static_cast<Drained*>(userdata);
          drained->success = success != 0;
          pulse_signal(drained->mainloop);
        },
        &drained);
    // Fails both when no drain operation could be started and when the server reports the drain as
    // unsuccessful.
    if (!connection_.wait(operation) || !drained.success) return std::unexpected(connection_.last_error());
    return {};
  }

 private:
  static void signal(pa_stream*, void* mainloop) { pulse_signal(static_cast<pa_threaded_mainloop*>(mainloop)); }
  static void signal_write(pa_stream*, std::size_t, void* mainloop) {
    pulse_signal(static_cast<pa_threaded_mainloop*>(mainloop));
  }

  const PulseConnection& connection_;
  pa_stream* stream_ = nullptr;
};

}  // namespace

std::expected<void, std::string> play_pcm_blocking(const PcmSound& sound, float volume) {
  // A zero rate or zero channel count fails pa_sample_spec_valid below, before any connection is
  // made.
  const pa_sample_spec sample_spec{PA_SAMPLE_FLOAT32NE, sound.sample_rate_hz,
                                   static_cast<std::uint8_t>(sound.channels)};
  if (!pa_sample_spec_valid(&sample_spec)) return std::unexpected(std::string("無効なサンプル仕様です"));
  std::vector<float> samples(sound.samples);
  for (float& sample : samples) sample *= volume;

  auto connection = PulseConnection::connect("Tamberly");
  if (!connection) return std::unexpected(connection.error());
  // Held for the whole call, as PlaybackStream and output_names require; pa_threaded_mainloop_wait
  // releases it while waiting.
  PulseLock lock(**connection);

  // The optional lets each attempt destroy the previous stream before the next is built in its
  // place.
  std::optional<PlaybackStream> stream;
  stream.emplace(**connection, sample_spec, nullptr);  // the default output
  if (!stream->ready()) {
    // The default output's error is kept and returned when no other output opens, because later
    // attempts overwrite the context's error.
    std::string first_error = (*connection)->last_error();
    bool opened = false;
    for (const auto& name : output_names(**connection)) {
      stream.reset();
      stream.emplace(**connection, sample_spec, name.c_str());
      if (stream->ready()) {
        opened = true;
        break;
      }
    }
    if (!opened) return std::unexpected(first_error);
  }
  return stream->play(samples);
}

}  // namespace tamberly::audio
