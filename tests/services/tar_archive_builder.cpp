/*
 * Writes a gzip-compressed pax-restricted tar archive into a std::string with libarchive, so the
 * archive never touches the disk. The writer is opened with a callback that appends every block to
 * the output string; make_tar_gz then writes one header per entry, with a fixed permission for
 * each kind, plus the data of non-empty files, and closes the writer to flush the last blocks. Any
 * libarchive status below ARCHIVE_WARN becomes a std::runtime_error carrying libarchive's message.
 */
#include "tar_archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace tamberly::testing {
namespace {

la_ssize_t append_to_string(archive*, void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  // Returning the full size tells libarchive that every byte was taken; `user` is the &out passed
  // to archive_write_open.
  return static_cast<la_ssize_t>(size);
}

void check(archive* writer, int status) {
  // ARCHIVE_WARN and better are accepted; only the lower, failing statuses throw.
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(writer));
}

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  // The unique_ptr frees the writer on every way out, including a throw from check.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  check(writer.get(), archive_write_add_filter_gzip(writer.get()));
  check(writer.get(), archive_write_set_format_pax_restricted(writer.get()));
  check(writer.get(), archive_write_open(writer.get(), &out, nullptr, append_to_string, nullptr));
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    switch (item.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size in the header must equal the number of bytes written after it.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case TarEntry::Kind::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        // A hard link is a regular-file entry with no size and no data; `content` only names the
        // target.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_hardlink(entry.get(), item.content.c_str());
        break;
      case TarEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_perm(entry.get(), 0666);
        archive_entry_set_rdev(entry.get(), 0x0103);  // what /dev/null is
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), 0644);
        break;
    }
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    // Only files carry data, and an empty file needs no write call.
    if (item.kind == TarEntry::Kind::File && !item.content.empty()) {
      if (archive_write_data(writer.get(), item.content.data(), item.content.size()) < 0) {
        throw std::runtime_error(archive_error_string(writer.get()));
      }
    }
  }
  // Closing is what writes the end-of-archive blocks and the gzip trailer into `out`; without it
  // the returned string would be cut short.
  check(writer.get(), archive_write_close(writer.get()));
  return out;
}

}  // namespace tamberly::testing
