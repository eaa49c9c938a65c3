// 録音状態: where the dictation stands. Only the coordinator changes it; the web interface, the
// hotkeys, the tray and the widget read it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamberly::models {

enum class RecordingState : std::uint8_t {
  Idle,        // 待機中
  Recording,   // 録音中
  Processing,  // 文字起こし処理中
};

// The form logs show: "Idle", "Recording", "Processing".
constexpr std::string_view recording_state_name(RecordingState state) {
  switch (state) {
    case RecordingState::Idle: return "Idle";
    case RecordingState::Recording: return "Recording";
    case RecordingState::Processing: return "Processing";
  }
  return "Idle";
}

// The form events and commands carry: "idle", "recording", "processing".
constexpr std::string_view recording_state_json_text(RecordingState state) {
  switch (state) {
    case RecordingState::Idle: return "idle";
    case RecordingState::Recording: return "recording";
    case RecordingState::Processing: return "processing";
  }
  return "idle";
}

constexpr std::optional<RecordingState> parse_recording_state(std::string_view text) {
  for (auto state : {RecordingState::Idle, RecordingState::Recording, RecordingState::Processing}) {
    if (recording_state_json_text(state) == text) return state;
  }
  return std::nullopt;
}

// A bare JSON string.
template <typename BasicJson>
void to_json(BasicJson& json, RecordingState state) {
  json = std::string(recording_state_json_text(state));
}

template <typename BasicJson>
void from_json(const BasicJson& json, RecordingState& state) {
  const auto parsed = parse_recording_state(json.template get<std::string>());
  if (!parsed) throw std::invalid_argument("unknown recording state: " + json.dump());
  state = *parsed;
}

}  // namespace tamberly::models
