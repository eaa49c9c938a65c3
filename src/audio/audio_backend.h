// What the capture needs of the platform's audio API: the default input device, the list of input
// devices, a device's own configuration, and input streams. The PulseAudio implementation is
// pulse_backend.h; tests pass fakes for devices that cannot exist on a test machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::audio {

// Sample formats a device can report. Only I16, I32, U8, U16 and F32 are recorded.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ... (the names the log shows).
std::string_view sample_format_name(SampleFormat format);
std::size_t sample_format_bytes(SampleFormat format);
bool is_supported_capture_format(SampleFormat format);

struct InputConfig {
  std::uint32_t sample_rate_hz = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

struct InputDevice {
  // The backend's own identifier (a PulseAudio source name).
  std::string id;
  // The friendly name; none when the server gave none.
  std::optional<std::string> name;
};

// Called on the platform's audio thread with interleaved samples of the stream's configuration
// (native byte order). Must not block.
using InputDataCallback = std::function<void(const void* data, std::size_t bytes)>;
// Called on the platform's audio thread when the stream fails.
using StreamErrorCallback = std::function<void(const std::string& error)>;

// A built input stream. Destroying it stops it and releases its callbacks; after the destructor has
// returned no callback runs any more.
class IInputStream {
 public:
  virtual ~IInputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
  virtual std::expected<void, std::string> pause() = 0;
};

// Thread-safe: every call may come from any thread.
class IAudioBackend {
 public:
  virtual ~IAudioBackend() = default;

  // The system's default input device; none when the system has none.
  virtual std::expected<std::optional<InputDevice>, std::string> default_input_device() = 0;
  // The input devices in the server's order (no monitors of outputs).
  virtual std::expected<std::vector<InputDevice>, std::string> input_devices() = 0;
  // The configuration the device itself runs at.
  virtual std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) = 0;
  virtual std::expected<std::unique_ptr<IInputStream>, std::string> build_input_stream(
      const InputDevice& device, const InputConfig& config, InputDataCallback on_data,
      StreamErrorCallback on_error) = 0;
};

}  // namespace tamberly::audio
