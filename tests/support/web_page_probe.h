// Drives the web pages of the shell's windows from a desktop test: asks a page for a command's
// answer through its host object, and finds and kills the web processes behind the pages.
// Event-loop thread only (the test's own thread, which iterates GLib's default main context).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <vector>

namespace tamberly::testing {

// Calls `command` (without arguments) from the page in `view` through `window.__host.invoke` and
// waits, iterating the main context, for what the page got: "ok:" and the answer's JSON, or
// "error:" and the error text (also when the page has no host object or no page at all).
std::string ask_page(WebKitWebView* view, const std::string& command,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// Asks again until the page gets `expected` (a text as ask_page returns it); false when it does
// not within `limit`.
bool wait_for_page_answer(WebKitWebView* view, const std::string& command, const std::string& expected,
                          std::chrono::milliseconds limit = std::chrono::seconds(60));

// Ids of this process's children that run WebKit's web process ("WebKitWebProcess").
std::vector<int> web_processes();

// Kills every one of them with SIGKILL, as a crash would end them, and returns their ids.
std::vector<int> kill_web_processes();

}  // namespace tamberly::testing
