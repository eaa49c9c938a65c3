#include "app/fatal.h"

#include <cstdlib>

#include "core/logging.h"

namespace tamberly::app {

void fatal(std::string_view message) {
  core::logger("tamberly")->error("{}", message);
  core::flush_logs();
  // Worker threads may be blocked anywhere; nothing they hold must be waited for.
  std::_Exit(kFatalExitStatus);
}

}  // namespace tamberly::app
