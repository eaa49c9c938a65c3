// The network guard refuses every way out of the machine that a program may take through the C
// library, records each attempt, and lets Unix sockets and the loopback addresses through. The
// attempts that must be refused are made from a network namespace of their own where one can be
// made, so that even a broken guard sends nothing out; their addresses are documentation ranges
// and a reserved name.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_guard.h"
#include "test_env.h"

namespace tamberly::testing {
namespace {

struct Probe {
  std::vector<std::string> arguments;
  std::string answer;    // what the probe printed
  std::string recorded;  // the record line's end; empty: nothing recorded
};

// The probe under `guard`, inside a network namespace of its own when `isolated` and one can be made.
std::string run_probe(const NetworkGuard& guard, const std::vector<std::string>& arguments, bool isolated) {
  std::vector<std::string> argv = {"env"};
  for (const auto& [name, value] : guard.environment()) argv.push_back(name + "=" + value);
  static const bool namespaces = run_command_output({"unshare", "--map-root-user", "--net", "true"}).status == 0;
  if (isolated && namespaces) argv.insert(argv.end(), {"unshare", "--map-root-user", "--net"});
  argv.push_back(TAMBERLY_NETWORK_PROBE_PATH);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto output = run_command_output(argv);
  while (!output.out.empty() && output.out.back() == '\n') output.out.pop_back();
  return output.out;
}

TEST(NetworkGuard, RefusesAndRecordsEveryWayToAnotherHost) {
  const Probe probes[] = {
      {{"connect", "203.0.113.7", "443"}, "error ECONNREFUSED", "connect 203.0.113.7:443"},
      {{"connect", "2001:db8::7", "443"}, "error ECONNREFUSED", "connect [2001:db8::7]:443"},
      {{"connect", "::ffff:203.0.113.7", "80"}, "error ECONNREFUSED", "connect [::ffff:203.0.113.7]:80"},
      {{"sendto", "203.0.113.7", "53"}, "error ECONNREFUSED", "sendto 203.0.113.7:53"},
      {{"sendmsg", "198.51.100.7", "53"}, "error ECONNREFUSED", "sendmsg 198.51.100.7:53"},
      {{"sendmmsg", "2001:db8::53", "53"}, "error ECONNREFUSED", "sendmmsg [2001:db8::53]:53"},
      {{"getaddrinfo", "updates.tamberly-guard.invalid"},
       "lookup EAI_FAIL",
       "getaddrinfo updates.tamberly-guard.invalid"},
      {{"gethostbyname", "api.tamberly-guard.invalid"},
       "lookup HOST_NOT_FOUND",
       "gethostbyname api.tamberly-guard.invalid"},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.arguments.front() + " " + probe.arguments[1]);
    const NetworkGuard guard;
    EXPECT_EQ(run_probe(guard, probe.arguments, true), probe.answer);
    const auto attempts = guard.attempts();
    ASSERT_EQ(attempts.size(), 1u) << ::testing::PrintToString(attempts);
    EXPECT_TRUE(attempts[0].starts_with("network_probe[")) << attempts[0];
    EXPECT_TRUE(attempts[0].ends_with("] " + probe.recorded)) << attempts[0];
  }
}

TEST(NetworkGuard, LetsUnixSocketsLoopbackAndLocalNamesThrough) {
  const Probe probes[] = {
      {{"unix"}, "ok", ""},
      {{"loopback", "127.0.0.1"}, "ok", ""},
      {{"loopback", "127.0.0.2"}, "ok", ""},
      {{"getaddrinfo", "localhost"}, "ok", ""},
      {{"getaddrinfo", "127.0.0.1"}, "ok", ""},
      {{"gethostbyname", "localhost"}, "ok", ""},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.arguments.front() + " " + (probe.arguments.size() > 1 ? probe.arguments[1] : ""));
    const NetworkGuard guard;
    EXPECT_EQ(run_probe(guard, probe.arguments, false), probe.answer);
    EXPECT_EQ(guard.attempts(), std::vector<std::string>());
  }
}

TEST(NetworkGuard, AProgramThatTriedToLeaveTheMachineFailsTheTest) {
  const NetworkGuard guard;
  EXPECT_EQ(run_probe(guard, {"connect", "203.0.113.9", "8080"}, true), "error ECONNREFUSED");
  EXPECT_NONFATAL_FAILURE(guard.expect_no_attempts("the probe"), "connect 203.0.113.9:8080");

  const NetworkGuard quiet;
  EXPECT_EQ(run_probe(quiet, {"loopback", "127.0.0.1"}, false), "ok");
  quiet.expect_no_attempts("the probe");
}

}  // namespace
}  // namespace tamberly::testing
