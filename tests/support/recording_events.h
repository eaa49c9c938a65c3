// An event sink that records every event with the moment it was emitted, for tests that check what
// the core announced to the interface. Thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.h"

namespace tamberly::testing {

class RecordingEvents final : public core::IEventSink {
 public:
  using Stamp = std::function<std::chrono::steady_clock::time_point()>;

  // `stamp` gives each event's moment; by default the time it was emitted.
  explicit RecordingEvents(Stamp stamp = [] { return std::chrono::steady_clock::now(); }) : stamp_(std::move(stamp)) {}

  struct Event {
    std::string name;
    nlohmann::json payload;
    std::chrono::steady_clock::time_point at;
    std::string text;  // the payload as it went out, members in the order they were sent
  };

  void emit(std::string_view event, const nlohmann::json& payload) override { record(event, payload, payload.dump()); }
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override {
    record(event, nlohmann::json(payload), payload.dump());
  }

  // Every event with its payload, in order.
  std::vector<std::pair<std::string, nlohmann::json>> all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, nlohmann::json>> out;
    for (const auto& event : events_) out.emplace_back(event.name, event.payload);
    return out;
  }

  // The events called `name`, in order, with their time stamps.
  std::vector<Event> events(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& event : events_)
      if (event.name == name) out.push_back(event);
    return out;
  }

  // The payloads of `name`, in order.
  std::vector<nlohmann::json> payloads(std::string_view name) const {
    std::vector<nlohmann::json> out;
    for (auto& event : events(name)) out.push_back(std::move(event.payload));
    return out;
  }

  std::vector<nlohmann::json> states() const { return payloads("recording-state-changed"); }

  // Every later emit throws, as a delivery to a window that is gone would.
  void fail_from_now_on() {
    std::lock_guard lock(mutex_);
    fail_ = true;
  }

 private:
  void record(std::string_view event, nlohmann::json payload, std::string text) {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("window is gone");
    events_.push_back(Event{std::string(event), std::move(payload), stamp_(), std::move(text)});
  }

  Stamp stamp_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  bool fail_ = false;
};

}  // namespace tamberly::testing
