// An audio input device as the menus and the settings screen list it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tamberly::models {

struct AudioDevice {
  // The device's friendly name as the sound server reports it; also what the `microphone_device_id`
  // setting stores.
  std::string name;
  // True for the system's default input device (every device with the default's name).
  bool is_default = false;

  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// Crosses the command boundary in snake_case: {"name": ..., "is_default": ...}, in this order.
template <typename BasicJson>
void to_json(BasicJson& json, const AudioDevice& device) {
  json = BasicJson::object();
  json["name"] = device.name;
  json["is_default"] = device.is_default;
}

template <typename BasicJson>
void from_json(const BasicJson& json, AudioDevice& device) {
  json.at("name").get_to(device.name);
  json.at("is_default").get_to(device.is_default);
}

}  // namespace tamberly::models
