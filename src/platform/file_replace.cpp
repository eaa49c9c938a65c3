#include "platform/file_replace.h"

#include "core/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tamberly::platform {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error) {
  return std::system_category().message(error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the error a deferred write may only show at close.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const fs::path& path() const { return path_; }
  void committed() { committed_ = true; }

 private:
  fs::path path_;
  bool committed_ = false;
};

// The file a save replaces: the one a symbolic link points at, so the link stays a link.
fs::path resolve_target(const fs::path& target) {
  std::error_code error;
  if (!fs::is_symlink(target, error)) return target;
  auto resolved = fs::weakly_canonical(target, error);
  return error ? target : resolved;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    if (written == 0) return std::unexpected("not all bytes could be written");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const fs::path& requested, std::string_view bytes) {
  const fs::path target = resolve_target(requested);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

  // A new name beside the target (same file system, so the rename is atomic), created with the
  // usual permissions of a new file (0666 less the umask). The name part is kept short enough for
  // the temporary name to stay within the file system's limit.
  const std::string name_part = target.filename().string().substr(0, 64);
  const fs::path temporary_path = folder / ("." + name_part + "." + core::new_uuid_v4() + ".tmp");
  FileDescriptor fd(::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return std::unexpected(system_text(errno));
  TemporaryFile temporary(temporary_path);

  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd.get(), existing.st_mode & 07777);
  }
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return std::unexpected(system_text(errno));
  if (const int error = fd.close(); error != 0) return std::unexpected(system_text(error));
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return std::unexpected(system_text(errno));
  temporary.committed();

  // The rename itself reaches the disk with the folder.
  FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.valid()) (void)::fsync(folder_fd.get());
  return {};
}

}  // namespace tamberly::platform
