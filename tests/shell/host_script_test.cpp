// Runs the injected host script in a bare JavaScript context with a stand-in for WebKit's message
// handler, to pin what the page sees: resolved values, plain error texts, listeners, and no host
// at all in frames or pages that are not the program's own.
#include "shell/host_script.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include <string>

namespace tamberly::shell {
namespace {

constexpr const char* kToken = "run-token";

// The page globals the script expects, before it runs. `frame` is "top" or "child".
std::string page_prelude(const std::string& protocol, const std::string& host, const std::string& frame) {
  // The prelude gives the page a location whose href is protocol//host/, and sets `top` to the
  // window itself only for "top", so a child frame sees a different top. The fake message handler
  // records every message in `sent` and answers get_app_version with "1.0.0", "broken" with no
  // answer, and anything else with an error naming the command.
  return R"JS(
    var window = globalThis;
    window.console = { error() {} };
    window.location = { protocol: ")JS" +
         protocol + R"JS(", host: ")JS" + host + R"JS(", href: ")JS" + protocol + "//" + host + R"JS(/" };
    window.top = ")JS" +
         frame + R"JS(" === "top" ? window : {};
    window.sent = [];
    window.webkit = { messageHandlers: { tamberly: { postMessage(message) {
      window.sent.push(message);
      if (message.cmd === "get_app_version") return Promise.resolve({ ok: true, value: "1.0.0" });
      if (message.cmd === "broken") return Promise.resolve(undefined);
      return Promise.resolve({ ok: false, error: "Command " + message.cmd + " not found" });
    } } } };
  )JS";
}

class HostScriptTest : public ::testing::Test {
 protected:
  // Each test gets a fresh context in SetUp, which TearDown releases again.
  void SetUp() override { context_ = jsc_context_new(); }
  void TearDown() override { g_object_unref(context_); }

  void load(const std::string& protocol = "tamberly:", const std::string& host = "localhost",
            const std::string& frame = "top") {
    // The prelude must run first, because the host script reads location, top and the message
    // handler as it runs.
    run(page_prelude(protocol, host, frame));
    run(host_script({"tamberly", "localhost", "tamberly", kToken}));
  }

  // Evaluates `code` (microtasks run before this returns) and gives its value as JSON.
  nlohmann::json run(const std::string& code) {
    // A thrown exception turns into a test failure and is cleared, so the next evaluation in the
    // same context starts without it.
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    if (JSCException* exception = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_);
    }
    // An undefined result becomes a JSON null; anything else is serialized by JavaScriptCore and
    // parsed back.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    g_object_unref(value);
    nlohmann::json result = json ? nlohmann::json::parse(json) : nlohmann::json();
    g_free(json);
    return result;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(HostScriptTest, InvokeResolvesWithTheValueAndRejectsWithThePlainErrorText) {
  load();
  // One call succeeds, one names a command the fake handler does not know, and one gets no answer
  // at all from the handler.
  run(R"JS(
    window.outcome = {};
    __host.invoke("get_app_version").then((v) => { outcome.version = v; });
    __host.invoke("Get_App_Version", { a: 1 }).catch((e) => { outcome.error = e; });
    __host.invoke("broken").catch((e) => { outcome.broken = e; });
  )JS");
  // The outcome is read in a later evaluation, after the promise callbacks of the previous one
  // have run.
  EXPECT_EQ(run("outcome"), (nlohmann::json{{"version", "1.0.0"},
                                            {"error", "Command Get_App_Version not found"},
                                            {"broken", "the core sent no answer"}}));
  const auto sent = run("sent");
  ASSERT_EQ(sent.size(), 3u);
  // Each message carries the run token and the page's href, and arguments default to an empty
  // object.
  EXPECT_EQ(sent[0], (nlohmann::json{{"token", kToken},
                                     {"href", "tamberly://localhost/"},
                                     {"cmd", "get_app_version"},
                                     {"args", nlohmann::json::object()}}));
  EXPECT_EQ(sent[1]["args"], (nlohmann::json{{"a", 1}}));
}

TEST_F(HostScriptTest, ListenersGetEachDeliveryUntilTheyUnsubscribe) {
  load();
  // A listener that throws must not keep the second listener of the same event from being called.
  run(R"JS(
    window.got = [];
    __host.listen("settings-changed", (e) => got.push(e)).then((unlisten) => { window.stop = unlisten; });
    __host.listen("navigate-tab", () => { throw new Error("a failing listener does not stop delivery"); });
    __host.listen("navigate-tab", (e) => got.push(e.payload));
  )JS");
  // The settings listener receives the whole event object with its id, while the navigate-tab
  // listener stores only the payload.
  run(R"JS(__hostDeliver("settings-changed", "language"); __hostDeliver("navigate-tab", "history");)JS");
  // After unlisten, "settings-changed" reaches nobody, and "other" never had a listener, so
  // neither adds to `got`.
  run(R"JS(stop(); __hostDeliver("settings-changed", "ignored"); __hostDeliver("other", 1);)JS");
  EXPECT_EQ(run("got"),
            (nlohmann::json::array({{{"event", "settings-changed"}, {"id", 1}, {"payload", "language"}}, "history"})));
}

TEST_F(HostScriptTest, HostIsFixedOnceDefined) {
  load();
  // Each assignment is wrapped in try, as it may throw; either way `__host.invoke` must still be a
  // function.
  run(R"JS(try { window.__host = null; } catch (e) {} try { __host.invoke = null; } catch (e) {})JS");
  EXPECT_EQ(run("typeof __host.invoke"), "function");
}

TEST_F(HostScriptTest, ForeignPagesAndFramesGetNoHost) {
  struct Case {
    const char* protocol;
    const char* host;
    const char* frame;
  };
  // The cases are a foreign scheme, a lookalike host, and the program's own page loaded in a child
  // frame.
  for (const Case& c : {Case{"https:", "localhost", "top"}, Case{"tamberly:", "localhost.example", "top"},
                        Case{"tamberly:", "localhost", "child"}}) {
    SCOPED_TRACE(std::string(c.protocol) + "//" + c.host + " " + c.frame);
    JSCContext* fresh = jsc_context_new();
    // Swapping a fresh context in keeps each case from seeing the globals of the one before; after
    // swapping back, `fresh` holds the case's context, which is then released.
    std::swap(fresh, context_);
    load(c.protocol, c.host, c.frame);
    EXPECT_EQ(run("typeof window.__host"), "undefined");
    std::swap(fresh, context_);
    g_object_unref(fresh);
  }
}

}  // namespace
}  // namespace tamberly::shell
