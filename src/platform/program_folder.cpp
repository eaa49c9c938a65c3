#include "platform/program_folder.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>  // AT_FDCWD
#include <fmt/format.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace tamberly::platform {
namespace {

namespace fs = std::filesystem;

struct ReaderDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};

// A folder that is removed with its content unless it was released.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::expected<fs::path, std::string> make_staging_folder(const fs::path& beside) {
  std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + ".update-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(fmt::format("cannot create a folder beside {}: {}", beside.string(), std::strerror(errno)));
  }
  return fs::path(pattern);
}

std::expected<void, std::string> copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK)
      return std::unexpected(fmt::format("the package is damaged: {}", archive_error_string(reader)));
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return std::unexpected(fmt::format("cannot write the new program folder: {}", archive_error_string(writer)));
    }
  }
}

std::expected<void, std::string> unpack(std::span<const std::uint8_t> archive_bytes, const fs::path& into) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  archive_read_support_format_all(reader.get());
  archive_read_support_filter_all(reader.get());
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(fmt::format("the package is damaged: {}", archive_error_string(reader.get())));
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return std::unexpected(fmt::format("the package is damaged: {}", archive_error_string(reader.get())));
    }
    // Entries are written under `into` by absolute paths, so each is checked not to leave it; links
    // may only point inside, so no later entry can be written through one to the outside.
    const fs::path relative = fs::path(archive_entry_pathname(entry)).lexically_normal();
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
      return std::unexpected(fmt::format("the package names a path outside its folder: {}", relative.string()));
    }
    if (const char* target = archive_entry_symlink(entry)) {
      const fs::path resolved = (relative.parent_path() / target).lexically_normal();
      if (fs::path(target).is_absolute() || resolved.empty() || *resolved.begin() == "..") {
        return std::unexpected(fmt::format("the package has a link leaving its folder: {}", relative.string()));
      }
    }
    archive_entry_set_pathname(entry, (into / relative).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      const fs::path target = fs::path(link).lexically_normal();
      if (target.is_absolute() || target.empty() || *target.begin() == "..") {
        return std::unexpected(fmt::format("the package has a link leaving its folder: {}", relative.string()));
      }
      archive_entry_set_hardlink(entry, (into / target).c_str());
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected(
          fmt::format("cannot write the new program folder: {}", archive_error_string(writer.get())));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected(
          fmt::format("cannot write the new program folder: {}", archive_error_string(writer.get())));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected(fmt::format("cannot write the new program folder: {}", archive_error_string(writer.get())));
  }
  return {};
}

}  // namespace

std::expected<fs::path, std::string> check_program_folder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_regular_file(folder / kProgramFolderMarker, error)) {
    return std::unexpected(fmt::format("{} is not an installed program folder", folder.string()));
  }
  if (!fs::is_regular_file(folder / kProgramExecutable, error)) {
    return std::unexpected(fmt::format("{} holds no program", folder.string()));
  }
  return folder;
}

std::expected<void, std::string> replace_program_folder(const fs::path& folder, std::span<const std::uint8_t> archive) {
  if (auto installed = check_program_folder(folder); !installed) return std::unexpected(installed.error());
  auto staging_path = make_staging_folder(folder);
  if (!staging_path) return std::unexpected(staging_path.error());
  const TemporaryFolder staging(*staging_path);

  if (auto unpacked = unpack(archive, staging.path()); !unpacked) return unpacked;
  if (auto complete = check_program_folder(staging.path()); !complete) {
    return std::unexpected("the package is not a program folder: " + complete.error());
  }
  // The staging folder was made private by mkdtemp; the new program folder is readable like the old.
  std::error_code error;
  fs::permissions(staging.path(), fs::status(folder, error).permissions(), error);

  // One atomic step: afterwards `folder` is the new one and the staging path holds the old one,
  // which the staging folder's clean-up removes.
  if (renameat2(AT_FDCWD, staging.path().c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(fmt::format("cannot swap in the new program folder: {}", std::strerror(errno)));
  }
  return {};
}

std::string exec_program(const fs::path& executable, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string program = executable.string();
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return fmt::format("cannot start {}: {}", program, std::strerror(errno));
}

}  // namespace tamberly::platform
