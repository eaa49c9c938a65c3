// The running processes as /proc shows them.
//
// Thread-safety: stateless; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::platform {

// Ids of the processes running now (the numeric entries of /proc), in ascending order.
std::vector<std::uint32_t> list_process_ids();

// The file name of the process's executable: the last component of /proc/PID/exe (without the
// " (deleted)" the kernel appends once the file was replaced, as after a package upgrade). When that
// link cannot be read (a process of another user), the kernel's short name from /proc/PID/comm.
// None for a process without an executable (kernel threads, zombies) or one that is gone.
std::optional<std::string> process_executable_name(std::uint32_t pid);

}  // namespace tamberly::platform
