// Events from the core to the web interface ("recording-state-changed", "audio-level", ...).
// The shell delivers them to every window; tests record them.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace tamberly::core {

class IEventSink {
 public:
  virtual ~IEventSink() = default;
  // Sends `event` with its JSON payload. Callable from any thread; never blocks on the interface.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// Drops every event (for tools and tests that have no interface).
class NullEventSink final : public IEventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

}  // namespace tamberly::core
