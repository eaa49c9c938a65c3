/*
 * Process entry point: hands the arguments to run and returns its exit code as the process status.
 */
#include "app/run.h"

int main(int argc, char** argv) {
  return tamberly::app::run(argc, argv);
}
