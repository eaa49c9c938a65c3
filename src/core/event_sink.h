// Events from the core to the web interface ("recording-state-changed", "audio-level", ...).
// The shell delivers them to every window; tests record them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace tamberly::core {

class IEventSink {
 public:
  virtual ~IEventSink();
  // Sends `event` with its JSON payload. Callable from any thread; never blocks on the interface.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // For payloads whose member order is part of their wire form. A sink that delivers text keeps the
  // order; one that does not may take the default, which passes the members on sorted by name.
  virtual void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload);
};

// Drops every event (for tools and tests that have no interface).
class NullEventSink final : public IEventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

}  // namespace tamberly::core
