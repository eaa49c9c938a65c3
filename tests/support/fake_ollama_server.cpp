// A stand-in for the local language-model server's executable, for the tests that install, start
// and stop it: started as "<program> serve", it answers GET /api/version and GET /api/tags on the
// address in OLLAMA_HOST ("127.0.0.1:PORT") until SIGTERM.
//
// FAKE_OLLAMA_MODE changes what it does:
//   "serve"       (default) answer both endpoints
//   "mute"        never listen (a server that does not come up)
//   "no-version"  answer /api/tags but not /api/version
//   "stubborn"    like "serve", but ignore SIGTERM (only SIGKILL ends it)
// FAKE_OLLAMA_VERSION is the version it reports (default "0.21.0").
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

httplib::Server* running_server = nullptr;

void on_terminate(int) {
  if (running_server != nullptr) running_server->stop();
}

std::string environment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) != "serve") return 2;
  const std::string mode = environment("FAKE_OLLAMA_MODE", "serve");
  const std::string version = environment("FAKE_OLLAMA_VERSION", "0.21.0");
  const std::string host = environment("OLLAMA_HOST", "127.0.0.1:11434");
  const auto colon = host.rfind(':');
  const std::string address = host.substr(0, colon);
  const int port = std::atoi(host.substr(colon + 1).c_str());

  if (mode == "mute") {
    while (true) pause();
  }
  httplib::Server server;
  running_server = &server;
  if (mode == "stubborn") {
    signal(SIGTERM, SIG_IGN);
  } else {
    signal(SIGTERM, on_terminate);
  }
  server.Get("/api/tags", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"models":[]})", "application/json");
  });
  if (mode != "no-version") {
    server.Get("/api/version", [&version](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"version":")" + version + R"("})", "application/json");
    });
  }
  return server.listen(address, port) ? 0 : 1;
}
