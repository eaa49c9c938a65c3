/*
 * Checks process_executable_name and list_process_ids against live processes: the test itself, a
 * copied sleep whose file is then deleted, and an ended but unreaped child. list_process_ids must
 * be sorted and include the test's own pid.
 */
#include "platform/process_table.h"

#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tamberly::platform {
namespace {

using namespace std::chrono_literals;

// The state letter follows the name in parentheses. rfind finds the last ')' even when the name
// contains one, and the letter sits two characters later, as in ") S". Returns '?' when the line
// is unreadable or too short.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

TEST(ProcessTable, NamesTheExecutableOfARunningProcess) {
  const auto own = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(process_executable_name(static_cast<std::uint32_t>(getpid())), own);
  const auto ids = list_process_ids();
  EXPECT_TRUE(std::ranges::is_sorted(ids));
  EXPECT_TRUE(std::ranges::binary_search(ids, static_cast<std::uint32_t>(getpid())));
  // Pid 0 is expected to have no name.
  EXPECT_EQ(process_executable_name(0), std::nullopt);
}

TEST(ProcessTable, ReplacedExecutableKeepsItsName) {
  testing::TempDir dir;
  const auto program = dir / "Replaced-Program";
  std::filesystem::copy_file("/bin/sleep", program);
  testing::ChildProcess child({program.string(), "30"});
  ASSERT_TRUE(child.running());
  // Polls up to 100 times 20 ms until the new process reports the copied program's name.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 100; ++i) {
      if (process_executable_name(static_cast<std::uint32_t>(child.pid())) == "Replaced-Program") return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }());
  // The kernel now shows ".../Replaced-Program (deleted)".
  std::filesystem::remove(program);
  // The name must come back without the kernel's " (deleted)" suffix.
  EXPECT_EQ(process_executable_name(static_cast<std::uint32_t>(child.pid())), "Replaced-Program");
}

TEST(ProcessTable, ProcessWithoutExecutableHasNoName) {
  // A child that has ended but is not reaped yet is a zombie: no program any more.
  testing::ChildProcess child({"/bin/true"});
  ASSERT_TRUE(child.running());
  // /bin/true exits at once and is not reaped meanwhile, so it turns into a zombie; polls up to
  // 200 times 10 ms for state 'Z'.
  for (int i = 0; i < 200 && process_state(child.pid()) != 'Z'; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(process_state(child.pid()), 'Z');
  EXPECT_EQ(process_executable_name(static_cast<std::uint32_t>(child.pid())), std::nullopt);
}

}  // namespace
}  // namespace tamberly::platform
