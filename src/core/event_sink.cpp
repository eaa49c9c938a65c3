#include "core/event_sink.h"

#include <nlohmann/json.hpp>

namespace tamberly::core {

// Out of line: converting between the two JSON types is a large template, compiled here once
// rather than in every file that sees the interface.
IEventSink::~IEventSink() = default;

void IEventSink::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
  emit(event, nlohmann::json(payload));
}

}  // namespace tamberly::core
