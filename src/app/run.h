// The program's one entry: builds the application and runs it until it is asked to exit.
#pragma once

namespace tamberly::app {

// Returns the exit code that was asked for (normally never before the user quits).
int run(int argc, char** argv);

}  // namespace tamberly::app
