// tamberly-cmd against the sound server of the test desktop (scripts/test-env.sh).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "network_guard.h"
#include "test_env.h"

namespace tamberly::commands {
namespace {

using tamberly::testing::build_dir;
using tamberly::testing::run_command_output;
using tamberly::testing::TempDir;

TEST(DispatcherToolOnTheDesktop, ListsTheVirtualMicrophoneAsTheDefaultDevice) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  TempDir dir;
  const tamberly::testing::NetworkGuard guard;
  // The tool runs with a fresh data folder and under the network guard, which then checks that no
  // outside host was contacted.
  const auto output = run_command_output(guard.command(
      {(build_dir() / "tamberly-cmd").string(), "--data-dir", dir.path().string(), "list_audio_devices"}));
  guard.expect_no_attempts("tamberly-cmd");
  ASSERT_EQ(output.status, 0) << output.out;
  const auto answer = nlohmann::ordered_json::parse(output.out);
  const auto& devices = answer["value"];
  ASSERT_TRUE(devices.is_array());
  // The test desktop's default source: the remapped monitor of the "micfeed" sink.
  std::vector<std::string> defaults;
  // Each device has exactly two keys with name first. Default devices are collected as dumps so
  // that a failure shows all of them, and exactly one is expected.
  for (const auto& device : devices) {
    EXPECT_EQ(device.begin().key(), "name") << "snake_case keys in this order";
    EXPECT_EQ(device.size(), 2u);
    if (device["is_default"] == true) defaults.push_back(device.dump());
  }
  EXPECT_EQ(defaults, std::vector<std::string>{R"({"name":"Remapped Monitor of Null Output","is_default":true})"})
      << output.out;
}

}  // namespace
}  // namespace tamberly::commands
