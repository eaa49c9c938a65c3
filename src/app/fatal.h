// Ending the program on a defect that leaves it unable to run (a build defect, a failed start-up).
#pragma once

#include <string_view>

namespace tamberly::app {

inline constexpr int kFatalExitStatus = 101;

// Logs `message` at error level (target "tamberly"; the log reaches stderr too), flushes the logs and
// ends the process with kFatalExitStatus.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tamberly::app
