// Builds .tar.gz archives in memory for the archive tests, including entries no honest archive
// holds (absolute names, "..", links leading out, device files, fifos).
#pragma once

#include <string>
#include <vector>

namespace tamberly::testing {

struct TarEntry {
  enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
  std::string name;
  std::string content;  // File: the data; Symlink and Hardlink: the link target
  Kind kind = Kind::File;
};

// The entries as a gzip-compressed tar archive, in this order.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

}  // namespace tamberly::testing
