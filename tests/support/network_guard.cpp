/*
 * Builds environments and command lines that run a program under the preload guard, with every
 * outside service variable pointed at this machine. It also reads back the refusals the guard
 * appended to a file in the guard's own temporary directory. environment() and command() name that
 * file, and attempts() and expect_no_attempts() read it.
 */
#include "network_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tamberly::testing {
namespace {

constexpr const char* kRecordVariable = "TAMBERLY_NETWORK_GUARD_LOG";

// Every variable through which the program reaches a service outside.
constexpr const char* kServiceVariables[] = {"TAMBERLY_OPENAI_BASE_URL", "TAMBERLY_GEMINI_BASE_URL",
                                             "TAMBERLY_MODEL_HUB_BASE_URL", "TAMBERLY_OLLAMA_RELEASE_BASE_URL",
                                             "TAMBERLY_UPDATE_BASE_URL"};

// Linear search by name; the value is not looked at.
bool sets(const Environment& environment, std::string_view name) {
  for (const auto& [variable, value] : environment) {
    if (variable == name) return true;
  }
  return false;
}

}  // namespace

Environment with_local_services(Environment environment) {
  for (const char* variable : kServiceVariables) {
    // Variables the caller already set keep their values.
    if (!sets(environment, variable)) environment.emplace_back(variable, kLocalNowhere);
  }
  return environment;
}

std::filesystem::path network_guard_library() {
  // The path is fixed at build time.
  return TAMBERLY_NETWORK_GUARD_PATH;
}

NetworkGuard::NetworkGuard() = default;

Environment NetworkGuard::environment(Environment environment) const {
  std::string preload = network_guard_library().string();
  if (const char* already = std::getenv("LD_PRELOAD"); already != nullptr && already[0] != '\0') {
    // The guard comes first in the list, so its connect and look-up functions are found before
    // those of anything preloaded already.
    preload += std::string(":") + already;
  }
  environment.emplace_back("LD_PRELOAD", preload);
  // The file lives in dir_, so it exists only as long as this guard.
  environment.emplace_back(kRecordVariable, (dir_ / "attempts.txt").string());
  return environment;
}

std::vector<std::string> NetworkGuard::command(const std::vector<std::string>& argv) const {
  std::vector<std::string> guarded = {"env"};
  // Only the guard and the local service variables are passed; env(1) adds them to the environment
  // the command is started with.
  for (const auto& [name, value] : environment(with_local_services({}))) guarded.push_back(name + "=" + value);
  guarded.insert(guarded.end(), argv.begin(), argv.end());
  return guarded;
}

std::vector<std::string> NetworkGuard::attempts() const {
  std::vector<std::string> lines;
  std::ifstream record(dir_ / "attempts.txt");
  // A missing file reads as no lines, so no attempts. Blank lines are skipped.
  for (std::string line; std::getline(record, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void NetworkGuard::expect_no_attempts(std::string_view who) const {
  const auto tried = attempts();
  if (tried.empty()) return;
  std::string list;
  for (const auto& line : tried) list += "\n  " + line;
  // ADD_FAILURE marks the test failed and lets it continue.
  ADD_FAILURE() << who << " tried to reach another host (refused by the network guard):" << list;
}

}  // namespace tamberly::testing
