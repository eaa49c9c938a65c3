// One connection to the PulseAudio server (or PipeWire's pulse server): a threaded main loop and a
// context, both released by the destructor. Each user (a device query, a capture stream, a sound)
// owns its own connection, so none of them shares a main-loop thread with another.
#pragma once

#include <pulse/pulseaudio.h>

#include <expected>
#include <memory>
#include <string>

namespace tamberly::audio {

class PulseConnection {
 public:
  // Connects without spawning a server. Fails with PulseAudio's error text.
  static std::expected<std::unique_ptr<PulseConnection>, std::string> connect(const char* client_name);

  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // The text of the context's last error. Call with the main loop locked.
  std::string last_error() const;

  // Waits for `operation` to end and releases it; its callback must signal the main loop
  // (pa_threaded_mainloop_signal). Call with the main loop locked. False when `operation` is null.
  bool wait(pa_operation* operation) const;

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the main loop's lock for a scope.
class PulseLock {
 public:
  explicit PulseLock(const PulseConnection& connection) : mainloop_(connection.mainloop()) {
    pa_threaded_mainloop_lock(mainloop_);
  }
  ~PulseLock() { pa_threaded_mainloop_unlock(mainloop_); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

// Callback helper: wakes whoever waits on the main loop passed as `userdata`.
void pulse_signal(pa_threaded_mainloop* mainloop);

}  // namespace tamberly::audio
