// Keeps the programs a test starts on this machine. Two halves:
//   - every outside service of the program (the TAMBERLY_*_BASE_URL variables) points at this
//     machine: at the test's fake, or else at a local port nothing serves, so a request fails at
//     once instead of leaving;
//   - the program runs under the network guard (network_guard.c, with LD_PRELOAD), which refuses
//     any connection to another host and any look-up of a name elsewhere and records it, so a test
//     fails, listing the attempts, when something new tries to go out.
//
//   NetworkGuard guard;
//   ChildProcess program({...}, {.environment = guard.environment(with_local_services({...}))});
//   ...
//   guard.expect_no_attempts("tamberly");
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_env.h"

namespace tamberly::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A local address nothing serves: a request sent there is refused at once.
inline constexpr const char* kLocalNowhere = "http://127.0.0.1:9";

// `environment` with every address variable of the program that it does not set added at
// kLocalNowhere.
Environment with_local_services(Environment environment);

// The guard library (build/tests/network_guard.so).
std::filesystem::path network_guard_library();

class NetworkGuard {
 public:
  NetworkGuard();
  NetworkGuard(const NetworkGuard&) = delete;
  NetworkGuard& operator=(const NetworkGuard&) = delete;

  // `environment` with the guard preloaded (before anything preloaded already) and its record file.
  Environment environment(Environment environment = {}) const;
  // `argv` run through env(1) with every outside service at this machine and under the guard.
  std::vector<std::string> command(const std::vector<std::string>& argv) const;
  // The refused attempts so far, one per line ("tamberly[4711] connect 203.0.113.7:443").
  std::vector<std::string> attempts() const;
  // Fails the running test, without ending it, when `who` (the programs started under this guard)
  // tried to leave the machine, and lists what it tried.
  void expect_no_attempts(std::string_view who) const;

 private:
  TempDir dir_;
};

}  // namespace tamberly::testing
