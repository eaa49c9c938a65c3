/*
 * Builds a gzip-compressed tar archive wholly in memory with libarchive. A writer's callback
 * appends each block to a string, then each entry gets a header in the given order. Only regular
 * files are followed by their data.
 */
#include "test_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace tamberly::testing {

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
  std::string output;
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  // A last block of 1 byte stops libarchive padding the final block to a full record, so the
  // string ends where the compressed stream ends.
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  const auto write = [](archive*, void* sink, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open(writer.get(), &output, nullptr, write, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    // Only plain files carry data: links and folders get a header alone, with no size set.
    const bool is_file = item.symlink_target.empty() && item.hardlink_target.empty() && !item.path.ends_with('/');
    if (!item.symlink_target.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), item.symlink_target.c_str());
      // Symbolic links ignore `mode`; their permission is always 0777.
      archive_entry_set_perm(entry.get(), 0777);
    } else if (!item.hardlink_target.empty()) {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), item.mode);
      // The target is an archive path written earlier; `content` is not written for a hard link.
      archive_entry_set_hardlink(entry.get(), item.hardlink_target.c_str());
    } else if (item.path.ends_with('/')) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), item.mode);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
    }
    archive_write_header(writer.get(), entry.get());
    if (is_file) archive_write_data(writer.get(), item.content.data(), item.content.size());
  }
  archive_write_close(writer.get());
  return output;
}

}  // namespace tamberly::testing
