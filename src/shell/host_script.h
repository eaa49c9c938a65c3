// The script the shell injects at the start of every top-level document of its own origin. It
// defines `window.__host`, the page's one way to the core:
//
//   __host.invoke(cmd, args) -> Promise   resolves with the command's value, rejects with its
//                                         error text
//   __host.listen(event, cb) -> Promise<unlisten>
//                                         cb({event, id, payload}) for each delivery
//
// Messages carry a per-run token that only this script knows, so frames that did not get the
// script (anything but our own top-level page) cannot speak to the core.
#pragma once

#include <string>
#include <string_view>

namespace tamberly::shell {

struct HostScriptConfig {
  std::string_view scheme;        // "tamberly"
  std::string_view host;          // "localhost"
  std::string_view handler_name;  // the script-message handler
  std::string_view token;         // random per run
};

std::string host_script(const HostScriptConfig& config);

// The name of the page function through which the shell delivers events.
inline constexpr std::string_view kEventDeliveryFunction = "__hostDeliver";

}  // namespace tamberly::shell
