/*
 * A message is accepted only when it is a JSON object whose string token equals this run's token
 * and whose string href lies inside the origin. Any failure of these checks gets the same refusal
 * text, which does not say which check failed. After that a string cmd is required. args is taken
 * as it stands, of any JSON type, and becomes an empty object when it is absent.
 */
#include "shell/host_message.h"

namespace tamberly::shell {

std::expected<HostMessage, std::string> parse_host_message(const nlohmann::json& message, std::string_view token,
                                                           const Origin& origin) {
  constexpr std::string_view kRefused = "refused: the request does not come from the program's own page";
  if (!message.is_object()) return std::unexpected(std::string(kRefused));
  // Gives the string member or null; for example, a `token` sent as the number 5 gives null and
  // the message is refused.
  const auto text = [&](const char* key) -> const std::string* {
    const auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* sent_token = text("token");
  const std::string* href = text("href");
  if (sent_token == nullptr || *sent_token != token || href == nullptr || !origin.contains(*href)) {
    return std::unexpected(std::string(kRefused));
  }
  const std::string* cmd = text("cmd");
  if (cmd == nullptr) return std::unexpected(std::string("refused: the request names no command"));
  HostMessage parsed{*href, *cmd, message.contains("args") ? message.at("args") : nlohmann::json::object()};
  return parsed;
}

}  // namespace tamberly::shell
