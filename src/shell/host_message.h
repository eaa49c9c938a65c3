// A command message as the injected host script posts it, checked before anything runs.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "shell/origin.h"

namespace tamberly::shell {

struct HostMessage {
  std::string href;  // the sending page's address
  std::string cmd;
  nlohmann::json args;
};

// Accepts a message only when it carries this run's token and comes from a page of `origin`;
// the error says why it was refused.
std::expected<HostMessage, std::string> parse_host_message(const nlohmann::json& message, std::string_view token,
                                                           const Origin& origin);

}  // namespace tamberly::shell
