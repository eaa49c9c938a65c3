/*
 * Creates and tears down a PulseAudio threaded main loop with its context, and lets callers block
 * on server operations. connect builds the loop, then the context, starts the loop's thread and
 * waits under the lock until the context is ready or has failed. State changes wake that wait
 * through pulse_signal. wait and last_error expect the caller to hold the loop's lock, as
 * PulseLock provides.
 */
#include "audio/pulse_connection.h"

namespace tamberly::audio {

// Passes 0 so the signalling thread does not itself wait for the woken thread to accept the
// signal.
void pulse_signal(pa_threaded_mainloop* mainloop) {
  pa_threaded_mainloop_signal(mainloop, 0);
}

std::expected<std::unique_ptr<PulseConnection>, std::string> PulseConnection::connect(const char* client_name) {
  // Owned from the start, so each early return below releases whatever was already created through
  // the destructor.
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  connection->mainloop_ = pa_threaded_mainloop_new();
  if (connection->mainloop_ == nullptr) return std::unexpected(std::string("PulseAudioのメインループを作成できません"));

  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tamberly");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "tamberly");
  connection->context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->mainloop_), client_name, properties);
  pa_proplist_free(properties);
  if (connection->context_ == nullptr) return std::unexpected(std::string("PulseAudioのコンテキストを作成できません"));

  // Each state change wakes the loop below; without this callback pa_threaded_mainloop_wait would
  // never return.
  pa_context_set_state_callback(
      connection->context_,
      [](pa_context*, void* mainloop) { pulse_signal(static_cast<pa_threaded_mainloop*>(mainloop)); },
      connection->mainloop_);
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(std::string(pa_strerror(pa_context_errno(connection->context_))));
  }
  if (pa_threaded_mainloop_start(connection->mainloop_) < 0) {
    return std::unexpected(std::string("PulseAudioのメインループを開始できません"));
  }

  // The lock is held across reading the state and starting to wait, so a state change cannot slip
  // in between the two.
  PulseLock lock(*connection);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) break;
    // Once the state is failed or terminated, the context's error number supplies the text.
    if (!PA_CONTEXT_IS_GOOD(state)) return std::unexpected(connection->last_error());
    pa_threaded_mainloop_wait(connection->mainloop_);
  }
  return connection;
}

// The state callback is cleared before disconnecting so no late callback signals a loop about to
// be freed; the context is released under the lock because the loop's thread is still running.
PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    pa_threaded_mainloop_lock(mainloop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(mainloop_);
  }
  if (mainloop_ != nullptr) {
    pa_threaded_mainloop_stop(mainloop_);  // must not hold the lock; joins the loop's thread
    pa_threaded_mainloop_free(mainloop_);
  }
}

std::string PulseConnection::last_error() const {
  return pa_strerror(pa_context_errno(context_));
}

// Each wake-up rechecks the state, because the loop is also signalled by other callbacks, such as
// state changes.
bool PulseConnection::wait(pa_operation* operation) const {
  if (operation == nullptr) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
  pa_operation_unref(operation);
  return true;
}

}  // namespace tamberly::audio
