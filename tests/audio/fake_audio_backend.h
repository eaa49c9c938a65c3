// An audio backend of made-up devices: the test decides what the devices report and pushes device
// buffers into the running stream itself, as the platform's audio thread would.
#pragma once

#include "audio/audio_backend.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::audio::testing {

// Holds the devices, the callbacks of the stream built last and any failures the test set, all
// behind one mutex; push runs the data callback on the caller's thread while holding that lock, as
// the platform's audio thread would deliver a buffer.
class FakeAudioBackend final : public IAudioBackend {
 public:
  struct Device {
    InputDevice device;
    InputConfig config;
  };

  void add_device(std::string id, std::optional<std::string> name, InputConfig config, bool is_default = false) {
    std::lock_guard lock(mutex_);
    devices_.push_back(Device{InputDevice{id, std::move(name)}, config});
    if (is_default) default_id_ = id;
  }

  // Returns an empty optional, never an error, when no device carries the default id.
  std::expected<std::optional<InputDevice>, std::string> default_input_device() override {
    std::lock_guard lock(mutex_);
    for (const auto& entry : devices_) {
      if (entry.device.id == default_id_) return entry.device;
    }
    return std::optional<InputDevice>();
  }

  std::expected<std::vector<InputDevice>, std::string> input_devices() override {
    std::lock_guard lock(mutex_);
    // A failure set by fail_enumeration is returned by every later call; default_input_device does
    // not check it.
    if (enumeration_error_) return std::unexpected(*enumeration_error_);
    std::vector<InputDevice> devices;
    for (const auto& entry : devices_) devices.push_back(entry.device);
    return devices;
  }

  // Returns the config the test gave the device; a device whose id is unknown is an error.
  std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override {
    std::lock_guard lock(mutex_);
    for (const auto& entry : devices_) {
      if (entry.device.id == device.id) return entry.config;
    }
    return std::unexpected(std::string("no such device"));
  }

  // The requested config is ignored, and a build error set by fail_build refuses every build.
  // Otherwise the new callbacks replace those of any earlier stream, and the returned Stream
  // clears them when it is destroyed.
  std::expected<std::unique_ptr<IInputStream>, std::string> build_input_stream(const InputDevice& device,
                                                                               const InputConfig&,
                                                                               InputDataCallback on_data,
                                                                               StreamErrorCallback on_error) override {
    std::lock_guard lock(mutex_);
    if (build_error_) return std::unexpected(*build_error_);
    opened_device_id_ = device.id;
    on_data_ = std::move(on_data);
    on_error_ = std::move(on_error);
    return std::unique_ptr<IInputStream>(new Stream(this));
  }

  // Delivers one buffer of raw device bytes, as the audio thread would. False without a stream.
  bool push_bytes(const void* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!on_data_) return false;
    // The callback runs while mutex_ is held, so it must not call back into this backend or the
    // lock deadlocks.
    on_data_(data, bytes);
    return true;
  }
  template <typename T>
  bool push(const std::vector<T>& samples) {
    return push_bytes(samples.data(), samples.size() * sizeof(T));
  }
  void report_stream_error(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (on_error_) on_error_(error);
  }
  // Releases the data callback (and with it the sample channel's sending end) while the stream
  // object still exists.
  void drop_callbacks() {
    std::lock_guard lock(mutex_);
    on_data_ = nullptr;
    on_error_ = nullptr;
  }
  // A stream counts as open while its data callback is held, so drop_callbacks also makes this
  // false.
  bool stream_open() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(on_data_);
  }
  std::string opened_device_id() const {
    std::lock_guard lock(mutex_);
    return opened_device_id_;
  }
  void fail_enumeration(std::string error) {
    std::lock_guard lock(mutex_);
    enumeration_error_ = std::move(error);
  }
  void fail_build(std::string error) {
    std::lock_guard lock(mutex_);
    build_error_ = std::move(error);
  }

 private:
  class Stream final : public IInputStream {
   public:
    explicit Stream(FakeAudioBackend* backend) : backend_(backend) {}
    // Destroying the stream releases both callbacks, which is how a closed stream shows in
    // stream_open; the backend must outlive every Stream it hands out.
    ~Stream() override { backend_->drop_callbacks(); }
    // Starting and pausing do nothing and always succeed.
    std::expected<void, std::string> play() override { return {}; }
    std::expected<void, std::string> pause() override { return {}; }

   private:
    FakeAudioBackend* backend_;
  };

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::string default_id_;
  std::string opened_device_id_;
  std::optional<std::string> enumeration_error_;
  std::optional<std::string> build_error_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
};

}  // namespace tamberly::audio::testing
