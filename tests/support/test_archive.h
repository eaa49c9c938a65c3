// Archives made by the tests (gzip-compressed tar), e.g. update packages of a program folder.
#pragma once

#include <string>
#include <vector>

namespace tamberly::testing {

// A file; a folder when `path` ends with "/".
struct ArchiveEntry {
  std::string path;
  std::string content;
  int mode = 0644;
  std::string symlink_target;   // non-empty: a symbolic link instead of a file
  std::string hardlink_target;  // non-empty: a hard link to this archive path instead of a file
};

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries);

}  // namespace tamberly::testing
