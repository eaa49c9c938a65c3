// Unpacking a downloaded archive (tar with gzip, bzip2, xz or zstd, zip, ...: whatever libarchive
// reads, recognised by its content) into a folder.
//
// Downloaded archives are outside input: an entry whose path is absolute, climbs out with "..", or
// would be written through a symbolic link is refused, and the whole extraction fails. Entries are
// written below the target folder at their relative paths (folders as needed, an existing file
// replaced), keeping their permission bits, so an executable stays executable. Entries written
// before a failure stay. Blocking: run it on the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tamberly::services {

enum class ArchiveFailure {
  Open,     // the file cannot be opened
  Extract,  // not a readable archive, a corrupt or refused entry, or a file-system error
};

struct ArchiveError {
  ArchiveFailure failure = ArchiveFailure::Extract;
  std::string message;  // the system's or libarchive's text
};

std::expected<void, ArchiveError> extract_archive(const std::filesystem::path& archive,
                                                  const std::filesystem::path& target_dir);

}  // namespace tamberly::services
