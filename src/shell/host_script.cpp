#include "shell/host_script.h"

#include <nlohmann/json.hpp>

namespace tamberly::shell {
namespace {

// The script returns early on a page of another origin, inside a subframe, or when __host already
// exists, so a second injection keeps the first. deliver iterates over a copy of the listeners, so
// a callback that unlistens does not disturb the loop, and a throwing callback is logged while the
// remaining callbacks still run. defineProperty without flags makes both globals read-only and
// non-configurable.
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  const config = __CONFIG__;
  if (window.location.protocol !== config.scheme + ":" || window.location.host !== config.host) return;
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, "__host")) return;
  const handler = window.webkit.messageHandlers[config.handler];
  const listeners = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    const message = { token: config.token, href: window.location.href, cmd: String(cmd), args: args === undefined ? {} : args };
    return handler.postMessage(message).then((envelope) => {
      if (envelope && envelope.ok === true) return envelope.value;
      if (envelope && typeof envelope.error === "string") throw envelope.error;
      throw "the core sent no answer";
    });
  }

  function listen(event, callback) {
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    return Promise.resolve(() => {
      const forEvent = listeners.get(name);
      if (forEvent) forEvent.delete(id);
    });
  }

  function deliver(event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    for (const [id, callback] of Array.from(forEvent)) {
      try {
        callback({ event, id, payload });
      } catch (error) {
        console.error("Event listener failed:", error);
      }
    }
  }

  Object.defineProperty(window, "__host", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, config.deliver, { value: deliver });
})();
)JS";

}  // namespace

std::string host_script(const HostScriptConfig& config) {
  // The values are dumped as JSON, so quotes and backslashes in the token are escaped and the
  // result is a valid JavaScript object literal.
  const nlohmann::json values = {
      {"scheme", config.scheme},           {"host", config.host},
      {"handler", config.handler_name},    {"token", config.token},
      {"deliver", kEventDeliveryFunction},
  };
  std::string script(kTemplate);
  const std::string_view placeholder = "__CONFIG__";
  // The template contains "__CONFIG__" exactly once, so this replaces just that one spot.
  script.replace(script.find(placeholder), placeholder.size(), values.dump());
  return script;
}

}  // namespace tamberly::shell
