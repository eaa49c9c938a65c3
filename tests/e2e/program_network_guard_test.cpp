// The network guard around the real program: a program under test that reaches for another host
// fails its test and shows what it tried. Here the update check is left at the build's update host,
// and its request goes to a proxy at a documentation address (never routed on the internet), so the
// attempt is a connection to a non-loopback address.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

#include "tamberly_program.h"
#include "test_env.h"

namespace tamberly {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOutsideProxy = "http://203.0.113.9:3128";

TEST(ProgramUnderNetworkGuard, AnUpdateCheckThatLeavesTheMachineFailsTheTest) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  std::optional<testing::TamberlyProgram> program;
  // An empty address is no loopback address: the program keeps the build's update host.
  program.emplace(std::vector<std::pair<std::string, std::string>>{{"TAMBERLY_UPDATE_BASE_URL", ""},
                                                                   {"https_proxy", kOutsideProxy},
                                                                   {"HTTPS_PROXY", kOutsideProxy},
                                                                   {"NO_PROXY", ""},
                                                                   {"no_proxy", ""}});
  ASSERT_TRUE(program->start(60s)) << program->log();
  // Five seconds after the start-up the check asks the update host, and fails.
  ASSERT_TRUE(program->wait_for_log("アップデートチェック失敗", 1, 60s)) << program->log();
  EXPECT_NONFATAL_FAILURE(program.reset(), "connect 203.0.113.9:3128");
}

}  // namespace
}  // namespace tamberly
