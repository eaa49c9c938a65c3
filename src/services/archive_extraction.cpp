#include "services/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace tamberly::services {
namespace {

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

ArchiveError extract_error(archive* source) {
  const char* text = archive_error_string(source);
  return ArchiveError{ArchiveFailure::Extract, text != nullptr ? text : "unknown archive error"};
}

// A relative path that stays below its folder: no root, no "..", not empty.
bool stays_inside(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

// Points `entry`'s path (and the target of a hard link) below `target_dir`; false when it would leave it.
bool place_below(archive_entry* entry, const std::filesystem::path& target_dir) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr || !stays_inside(name)) return false;
  archive_entry_set_pathname(entry, (target_dir / name).c_str());
  if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
    if (!stays_inside(link)) return false;
    archive_entry_set_hardlink(entry, (target_dir / link).c_str());
  }
  return true;
}

std::expected<void, ArchiveError> copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_OK) return std::unexpected(extract_error(reader));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_OK) {
      return std::unexpected(extract_error(writer));
    }
  }
}

}  // namespace

std::expected<void, ArchiveError> extract_archive(const std::filesystem::path& archive_path,
                                                  const std::filesystem::path& target_dir) {
  // Opened once by hand first, so "cannot open" is told apart from "not an archive".
  const int probe = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return std::unexpected(ArchiveError{ArchiveFailure::Open, std::strerror(errno)});
  ::close(probe);

  std::error_code error;
  std::filesystem::create_directories(target_dir, error);
  if (error) return std::unexpected(ArchiveError{ArchiveFailure::Extract, error.message()});
  // Without symbolic links, so that the refusal to write through one concerns only the entries.
  const std::filesystem::path root = std::filesystem::canonical(target_dir, error);
  if (error) return std::unexpected(ArchiveError{ArchiveFailure::Extract, error.message()});

  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected(ArchiveError{ArchiveFailure::Extract, "out of memory"});
  archive_read_support_format_all(reader.get());
  archive_read_support_filter_all(reader.get());
  // Entry paths are checked and placed below the folder here (place_below), so they reach the
  // writer as absolute paths; libarchive still refuses ".." and writing through symbolic links.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_UNLINK);
  archive_write_disk_set_standard_lookup(writer.get());

  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected(extract_error(reader.get()));
  }
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return std::unexpected(extract_error(reader.get()));
    const std::string original = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
    if (!place_below(entry, root)) {
      return std::unexpected(ArchiveError{ArchiveFailure::Extract, "entry outside the target folder: " + original});
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return std::unexpected(extract_error(writer.get()));
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return std::unexpected(extract_error(writer.get()));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::unexpected(extract_error(writer.get()));
  return {};
}

}  // namespace tamberly::services
