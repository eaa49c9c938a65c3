/*
 * Checks parse_command_line: "--autostarted" counts only as an exact match, at any position after
 * the program name, and automation stays off unless "--automation" is given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"

namespace tamberly::app {
namespace {

// argc comes from the vector's size, and data() is passed as argv, so the vector must live for the
// whole call.
CommandLine parse(std::vector<const char*> arguments) {
  return parse_command_line(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, RecognisesTheAutostartArgumentOnlyExactly) {
  EXPECT_EQ(parse({"tamberly"}).launch, LaunchKind::Normal);
  EXPECT_EQ(parse({"tamberly", "--autostarted"}).launch, LaunchKind::Autostart);
  EXPECT_EQ(parse({"tamberly", "--other", "--autostarted"}).launch, LaunchKind::Autostart);
  EXPECT_EQ(parse({"tamberly", "--Autostarted"}).launch, LaunchKind::Normal);
  EXPECT_EQ(parse({"tamberly", "--autostarted=1"}).launch, LaunchKind::Normal);
  EXPECT_EQ(parse({"tamberly", "--autostarted "}).launch, LaunchKind::Normal);
}

TEST(CommandLine, AutomationIsOffUnlessAskedFor) {
  EXPECT_EQ(parse({"tamberly", "--autostarted"}).automation, shell::Automation::Off);
  EXPECT_EQ(parse({"tamberly", "--automation"}).automation, shell::Automation::Allowed);
}

}  // namespace
}  // namespace tamberly::app
