// Writes the command registry (commands with their argument keys, result kinds and modes, and the
// record types) as JSON to the given file. The build runs it so that the web interface's tests can
// hold its command bindings against the core's registry.
//
//   command_registry_json OUTPUT.json
#include <fstream>
#include <iostream>

#include "commands/command_registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: command_registry_json OUTPUT.json\n";
    return 2;
  }
  const tamberly::commands::CommandRegistry registry;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << tamberly::commands::registry_to_json(registry).dump(2) << "\n";
  out.close();
  if (!out) {
    std::cerr << "command_registry_json: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
