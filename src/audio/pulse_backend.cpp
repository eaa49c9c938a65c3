/*
 * Implements the audio backend on PulseAudio. Each device or config query opens a short-lived
 * PulseConnection, locks its threaded main loop and runs a callback-based introspection request,
 * blocking until the callback signals. A recording stream gets a connection of its own. It
 * connects corked and waits until READY, then delivers data from the main-loop thread through
 * on_read to the caller's data callback. play and pause uncork and cork the stream and wait for
 * the server's answer. Monitor sources, which record an output, are never offered as input
 * devices.
 */
#include "audio/pulse_backend.h"

#include "audio/pulse_connection.h"

#include <chrono>
#include <optional>
#include <utility>

namespace tamberly::audio {
namespace {

constexpr char kClientName[] = "Tamberly";
// Each data callback carries about this much audio.
constexpr pa_usec_t kFragmentUsec = 20'000;

// One source as reported by the server, copied out because the info struct only lives for the
// duration of the callback.
struct SourceRecord {
  std::string id;
  std::optional<std::string> description;
  bool is_monitor = false;
  pa_sample_spec sample_spec{};
};

// The sources in the server's order. Call with the main loop locked.
std::expected<std::vector<SourceRecord>, std::string> query_sources(const PulseConnection& connection) {
  // Lives on this stack frame and is filled by the callback on the main-loop thread while this
  // thread blocks in wait.
  struct Query {
    pa_threaded_mainloop* mainloop;
    std::vector<SourceRecord> sources;
    bool failed = false;
  } query{connection.mainloop(), {}, false};
  auto* operation = pa_context_get_source_info_list(
      connection.context(),
      [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* query = static_cast<Query*>(userdata);
        // A negative eol marks a failed list; it also ends the list and wakes the waiter.
        if (eol < 0) query->failed = true;
        if (eol != 0 || info == nullptr) {
          pulse_signal(query->mainloop);
          return;
        }
        SourceRecord record;
        // A source without a name gets an empty id.
        record.id = info->name != nullptr ? info->name : "";
        if (info->description != nullptr) record.description = info->description;
        // A source that monitors a sink records that sink's output, not a microphone.
        record.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        record.sample_spec = info->sample_spec;
        query->sources.push_back(std::move(record));
      },
      &query);
  // A failed wait and a failed list both report the context's last error.
  if (!connection.wait(operation) || query.failed) return std::unexpected(connection.last_error());
  return std::move(query.sources);
}

// The server's default source name ("" when it has none). Call with the main loop locked.
std::expected<std::string, std::string> query_default_source(const PulseConnection& connection) {
  struct Query {
    pa_threaded_mainloop* mainloop;
    std::string name;
    bool answered = false;
  } query{connection.mainloop(), {}, false};
  auto* operation = pa_context_get_server_info(
      connection.context(),
      [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* query = static_cast<Query*>(userdata);
        // answered stays false when the server sends no info, and that is reported as an error; a
        // missing default name leaves the empty string.
        if (info != nullptr) {
          query->answered = true;
          if (info->default_source_name != nullptr) query->name = info->default_source_name;
        }
        pulse_signal(query->mainloop);
      },
      &query);
  if (!connection.wait(operation) || !query.answered) return std::unexpected(connection.last_error());
  return std::move(query.name);
}

// Pairs the source's server name, which is used to connect, with its optional description.
InputDevice to_device(const SourceRecord& source) {
  return InputDevice{source.id, source.description};
}

// Only native-endian formats are mapped; every other format gives nullopt.
std::optional<SampleFormat> from_pulse_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16NE: return SampleFormat::I16;
    case PA_SAMPLE_S32NE: return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32NE: return SampleFormat::F32;
    default: return std::nullopt;
  }
}

std::optional<pa_sample_format_t> to_pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default: return std::nullopt;
  }
}

class PulseInputStream final : public IInputStream {
 public:
  // Maps the format, checks the sample spec, opens a dedicated connection and connects the record
  // stream. On any failure the text is returned and the partly built stream is destroyed.
  static std::expected<std::unique_ptr<PulseInputStream>, std::string> open(const InputDevice& device,
                                                                            const InputConfig& config,
                                                                            InputDataCallback on_data,
                                                                            StreamErrorCallback on_error) {
    auto format = to_pulse_format(config.format);
    if (!format)
      return std::unexpected("未対応のサンプルフォーマット: " + std::string(sample_format_name(config.format)));
    // channels is narrowed to 8 bits; pa_sample_spec_valid then rejects a zero rate or zero
    // channels, among other invalid specs.
    const pa_sample_spec sample_spec{*format, config.sample_rate_hz, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&sample_spec)) return std::unexpected(std::string("無効なサンプル仕様です"));

    auto connection = PulseConnection::connect(kClientName);
    if (!connection) return std::unexpected(connection.error());
    std::unique_ptr<PulseInputStream> stream(
        new PulseInputStream(std::move(*connection), std::move(on_data), std::move(on_error)));
    if (auto connected = stream->connect_record(device, sample_spec); !connected)
      return std::unexpected(connected.error());
    return stream;
  }

  ~PulseInputStream() override {
    {
      PulseLock lock(*connection_);
      if (stream_ != nullptr) {
        // Callbacks are cleared under the lock before disconnecting, so none of them can reach
        // this object while it is torn down.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
    }
    connection_.reset();  // stops the main-loop thread: no callback runs after this
  }

  std::expected<void, std::string> play() override { return cork(false); }
  std::expected<void, std::string> pause() override { return cork(true); }

 private:
  PulseInputStream(std::unique_ptr<PulseConnection> connection, InputDataCallback on_data, StreamErrorCallback on_error)
      : connection_(std::move(connection)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  std::expected<void, std::string> connect_record(const InputDevice& device, const pa_sample_spec& sample_spec) {
    PulseLock lock(*connection_);
    stream_ = pa_stream_new(connection_->context(), "録音", &sample_spec, nullptr);
    if (stream_ == nullptr) return std::unexpected(connection_->last_error());
    // Both callbacks receive this as userdata, so the object must keep a fixed address; it is only
    // handled through unique_ptr.
    pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);

    pa_buffer_attr attributes{};
    // -1 lets the server choose each of these values.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // Example: 48000 Hz stereo float32 uses 8 bytes per frame, so 20 ms is 960 frames, or 7680
    // bytes per fragment.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &sample_spec));
    // ADJUST_LATENCY makes the server treat fragsize as the read latency; START_CORKED keeps data
    // from flowing until play().
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, device.id.c_str(), &attributes, flags) < 0) {
      return std::unexpected(connection_->last_error());
    }
    // pa_threaded_mainloop_wait releases the lock until on_state signals, and then the state is
    // read again. A state that is no longer good ends the wait with an error.
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(connection_->last_error());
      pa_threaded_mainloop_wait(connection_->mainloop());
    }
    // From here on, a stream failure goes to on_error_; failures before this point are returned by
    // this function instead.
    ready_ = true;
    return {};
  }

  std::expected<void, std::string> cork(bool paused) {
    PulseLock lock(*connection_);
    struct Done {
      pa_threaded_mainloop* mainloop;
      bool success = false;
    } done{connection_->mainloop(), false};
    // Corks or uncorks the stream and blocks until the server confirms; a refusal counts as a
    // failure.
    auto* operation = pa_stream_cork(
        stream_, paused ? 1 : 0,
        [](pa_stream*, int success, void* userdata) {
          auto* done = static_cast<Done*>(userdata);
          done->success = success != 0;
          pulse_signal(done->mainloop);
        },
        &done);
    if (!connection_->wait(operation) || !done.success) return std::unexpected(connection_->last_error());
    return {};
  }

  static void on_state(pa_stream* stream, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Errors are reported only once the stream has been ready; every state change wakes any
    // waiter.
    if (self->ready_ && state == PA_STREAM_FAILED && self->on_error_) {
      self->on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
    }
    pulse_signal(self->connection_->mainloop());
  }

  // Runs on the main-loop thread, so on_data_ is called there, not on the capture thread.
  static void on_read(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseInputStream*>(userdata);
    // Takes one fragment per pass until the server has nothing more to read.
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) {
        if (self->on_error_) self->on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        return;
      }
      // Zero bytes means the buffer is empty and there is nothing to drop.
      if (bytes == 0) return;
      // A hole (data == nullptr) is audio the server lost; there is nothing to convert.
      if (data != nullptr && self->on_data_) self->on_data_(data, bytes);
      // The drop is needed for holes too, so the next peek moves on to the following fragment.
      pa_stream_drop(stream);
    }
  }

  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  bool ready_ = false;
};

// Opens a fresh connection for each call, so the queries do not depend on any recording stream.
class PulseBackend final : public IAudioBackend {
 public:
  std::expected<std::optional<InputDevice>, std::string> default_input_device() override {
    auto connection = PulseConnection::connect(kClientName);
    if (!connection) return std::unexpected(connection.error());
    PulseLock lock(**connection);
    auto default_name = query_default_source(**connection);
    if (!default_name) return std::unexpected(default_name.error());
    // Looks up the default among the sources to find out whether it is a monitor.
    auto sources = query_sources(**connection);
    if (!sources) return std::unexpected(sources.error());
    // A monitor as the default source means the server found no microphone and fell back to
    // recording an output: that is no input device.
    for (const auto& source : *sources) {
      if (source.id == *default_name && !source.is_monitor) return to_device(source);
    }
    // This is also the result when the default name matches no listed source.
    return std::optional<InputDevice>();
  }

  std::expected<std::vector<InputDevice>, std::string> input_devices() override {
    auto connection = PulseConnection::connect(kClientName);
    if (!connection) return std::unexpected(connection.error());
    PulseLock lock(**connection);
    auto sources = query_sources(**connection);
    if (!sources) return std::unexpected(sources.error());
    std::vector<InputDevice> devices;
    for (const auto& source : *sources) {
      // Monitors are left out, and the server's order is kept.
      if (!source.is_monitor) devices.push_back(to_device(source));
    }
    return devices;
  }

  std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override {
    auto connection = PulseConnection::connect(kClientName);
    if (!connection) return std::unexpected(connection.error());
    PulseLock lock(**connection);
    auto sources = query_sources(**connection);
    if (!sources) return std::unexpected(sources.error());
    for (const auto& source : *sources) {
      if (source.id != device.id) continue;
      if (source.is_monitor) return std::unexpected("録音デバイスではありません: " + device.id);
      InputConfig config;
      // Uses the source's native rate and channels, so the stream needs no server-side conversion
      // whenever the format maps.
      config.sample_rate_hz = source.sample_spec.rate;
      config.channels = source.sample_spec.channels;
      // Formats we do not convert ourselves (24-bit, A-law, the other byte order) are delivered
      // as f32 by the server, which converts on its side.
      config.format = from_pulse_format(source.sample_spec.format).value_or(SampleFormat::F32);
      return config;
    }
    // A device that has disappeared since it was listed ends up here.
    return std::unexpected("デバイスが見つかりません: " + device.id);
  }

  std::expected<std::unique_ptr<IInputStream>, std::string> build_input_stream(const InputDevice& device,
                                                                               const InputConfig& config,
                                                                               InputDataCallback on_data,
                                                                               StreamErrorCallback on_error) override {
    auto stream = PulseInputStream::open(device, config, std::move(on_data), std::move(on_error));
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<IInputStream>(std::move(*stream));
  }
};

}  // namespace

// Each call returns a new backend; it holds no connection of its own.
std::shared_ptr<IAudioBackend> make_pulse_backend() {
  return std::make_shared<PulseBackend>();
}

}  // namespace tamberly::audio
