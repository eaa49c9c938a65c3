#include "platform/program_folder.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>  // AT_FDCWD
#include <fmt/format.h>
#include <sched.h>  // unshare
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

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

// Whether `relative` (without "..") names a regular file that is reached without passing through a
// link, from the working folder: a hard link to it then stays inside that folder.
bool is_plain_file_below(const fs::path& relative) {
  fs::path walked;
  std::error_code error;
  for (const auto& part : relative) {
    walked /= part;
    if (fs::is_symlink(fs::symlink_status(walked, error)) || error) return false;
  }
  return fs::is_regular_file(fs::symlink_status(walked, error)) && !error;
}

// Whether the link at `link` (relative to the working folder) resolves inside that folder, with every
// link on the way followed as the system would: ".." may never rise above the folder, no target may
// be absolute. Checked once the whole package is written, so no later entry can change the answer.
bool link_stays_inside(const fs::path& link) {
  constexpr int kMaxLinksFollowed = 40;
  std::vector<fs::path> where;                             // components below the folder
  std::deque<fs::path> pending(link.begin(), link.end());  // components still to walk
  int followed = 0;
  while (!pending.empty()) {
    const fs::path part = pending.front();
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (where.empty()) return false;
      where.pop_back();
      continue;
    }
    where.push_back(part);
    fs::path walked;
    for (const auto& component : where) walked /= component;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(walked, error))) continue;  // what is missing holds no link
    const fs::path target = fs::read_symlink(walked, error);
    if (error || target.is_absolute() || ++followed > kMaxLinksFollowed) return false;
    where.pop_back();
    pending.insert(pending.begin(), target.begin(), target.end());
  }
  return true;
}

// Refuses the unpacked package when a link of the working folder's tree resolves outside it.
std::expected<void, std::string> check_links() {
  std::error_code error;
  fs::recursive_directory_iterator it(".", error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    if (it->is_symlink(error) && !link_stays_inside(it->path())) {
      return std::unexpected(
          fmt::format("the package has a link leaving its folder: {}", it->path().lexically_normal().string()));
    }
  }
  if (error) return std::unexpected(fmt::format("cannot read the new program folder: {}", error.message()));
  return {};
}

// A relative path that stays inside its folder as text: not absolute, not empty, no leading "..".
bool leaves_folder(const fs::path& normal) {
  return normal.is_absolute() || normal.empty() || *normal.begin() == "..";
}

// Unpacks the package into the working folder of the calling thread (see unpack_into). Entry names
// stay relative, so libarchive's own guards apply to every one of them: no absolute path, no "..",
// and nothing written through a link, whatever chain of links earlier entries made.
std::expected<void, std::string> unpack_here(std::span<const std::uint8_t> archive_bytes) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  archive_read_support_format_all(reader.get());
  archive_read_support_filter_all(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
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
    // Our own checks come first for clear messages; libarchive's guards back them up.
    const fs::path relative = fs::path(archive_entry_pathname(entry)).lexically_normal();
    if (leaves_folder(relative)) {
      return std::unexpected(fmt::format("the package names a path outside its folder: {}", relative.string()));
    }
    if (const char* target = archive_entry_symlink(entry)) {
      if (fs::path(target).is_absolute() || leaves_folder((relative.parent_path() / target).lexically_normal())) {
        return std::unexpected(fmt::format("the package has a link leaving its folder: {}", relative.string()));
      }
    }
    archive_entry_set_pathname(entry, relative.c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      // A hard link shares its target's inode: the target must be a file of the new folder itself,
      // not one reached through a link (which could lead anywhere).
      const fs::path target = fs::path(link).lexically_normal();
      if (leaves_folder(target) || !is_plain_file_below(target)) {
        return std::unexpected(
            fmt::format("the package has a hard link to a file outside its folder: {}", relative.string()));
      }
      archive_entry_set_hardlink(entry, target.c_str());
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

// libarchive writes relative names against the working folder. The unpacking runs on a thread of
// its own that stops sharing the working folder with the rest of the process (unshare CLONE_FS)
// before it moves into `into`, so no other thread's relative paths change meanwhile.
std::expected<void, std::string> unpack_into(std::span<const std::uint8_t> archive_bytes, const fs::path& into) {
  std::expected<void, std::string> result;
  std::thread unpacker([&] {
    if (unshare(CLONE_FS) != 0) {
      result =
          std::unexpected(fmt::format("cannot give the unpacking its own working folder: {}", std::strerror(errno)));
      return;
    }
    if (chdir(into.c_str()) != 0) {
      result = std::unexpected(fmt::format("cannot enter the new program folder: {}", std::strerror(errno)));
      return;
    }
    result = unpack_here(archive_bytes);
    // Each link was checked as text when it was written; chains of links are judged here.
    if (result) result = check_links();
  });
  unpacker.join();
  return result;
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

  if (auto unpacked = unpack_into(archive, staging.path()); !unpacked) return unpacked;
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
