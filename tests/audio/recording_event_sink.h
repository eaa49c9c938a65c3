// Records every event with the moment it was emitted.
#pragma once

#include "core/event_sink.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tamberly::audio::testing {

// RecordingEventSink keeps every event in one list, guarded by a single mutex so emitters on
// several threads can record at once; events() returns copies of the entries whose name matches.
class RecordingEventSink final : public core::IEventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
    std::chrono::steady_clock::time_point at;
  };

  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    // The time is taken from the steady clock when the event is recorded, so gaps between recorded
    // events can be compared, but the value is not a wall-clock time.
    events_.push_back(Event{std::string(event), payload, std::chrono::steady_clock::now()});
  }

  // Returns copies in emission order, matched by exact name; a name never emitted gives an empty
  // vector.
  std::vector<Event> events(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> matching;
    for (const auto& event : events_) {
      if (event.name == name) matching.push_back(event);
    }
    return matching;
  }

 private:
  // Mutable so the const events() can take the lock.
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace tamberly::audio::testing
