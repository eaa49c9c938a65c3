#include "services/model_archive.h"

#include "core/logging.h"
#include "services/model_catalog.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tamberly::services {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "tamberly::services::model_manager";
constexpr std::size_t kReadBlockBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;

core::AppError failure(std::string detail) {
  return core::AppError::ModelDownload(std::move(detail));
}

core::AppError unpack_failure(std::string_view message) {
  return failure(fmt::format("アーカイブの展開に失敗: {}", message));
}

std::string archive_message(archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown archive error";
}

// The entry's path as a relative path inside the work folder, or none when it would lead outside it
// (absolute, or with a ".." component). "." components are dropped; "./" alone gives an empty path.
std::optional<fs::path> confined_relative_path(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  fs::path relative;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") relative /= std::string(component);
    start = end + 1;
  }
  return relative;
}

// A link target that can only point at or below the link's own folder: relative and without "..".
// Links that obey this can never lead outside the work folder, whatever other links exist.
bool is_confined_link_target(std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  const auto relative = confined_relative_path(target);
  return relative.has_value();
}

// Rewrites the entry's paths to absolute paths inside `work`, or says why it may not be written.
std::optional<std::string> confine_entry(archive_entry* entry, const fs::path& work, bool& skip) {
  skip = false;
  const char* raw_name = archive_entry_pathname(entry);
  if (raw_name == nullptr) return "an entry has no readable name";
  const auto relative = confined_relative_path(raw_name);
  if (!relative) return fmt::format("an entry leads outside the archive folder: {}", raw_name);
  if (relative->empty()) {
    skip = true;  // the archive's own top folder "./"
    return std::nullopt;
  }

  if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
    const auto link_relative = confined_relative_path(hardlink);
    if (!link_relative || link_relative->empty()) {
      return fmt::format("a link leads outside the archive folder: {} -> {}", raw_name, hardlink);
    }
    archive_entry_copy_hardlink(entry, (work / *link_relative).c_str());
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR: break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || !is_confined_link_target(target)) {
          return fmt::format("a link leads outside the archive folder: {} -> {}", raw_name, target ? target : "");
        }
        break;
      }
      default: return fmt::format("an entry is not a file, folder or link: {}", raw_name);
    }
  }
  archive_entry_copy_pathname(entry, (work / *relative).c_str());
  return std::nullopt;
}

// Why an unpack ended before the archive's end.
enum class StopCause { Cancel, Failure };
struct Stopped {
  StopCause cause = StopCause::Failure;
  std::string reason;  // for a failure
};
using Unpacking = std::expected<void, Stopped>;

Stopped failed(std::string reason) {
  return Stopped{StopCause::Failure, std::move(reason)};
}

bool cancel_requested(const ExtractionControl& control) {
  return control.cancel_flag != nullptr && control.cancel_flag->load();
}

// Copies the current entry's data from `reader` to `writer`, counting against the limit. A large
// entry is written in many blocks: the cancel is read before each one.
Unpacking copy_entry_data(archive* reader, archive* writer, std::uint64_t& total_bytes, const ExtractionLimits& limits,
                          const ExtractionControl& control) {
  for (;;) {
    if (cancel_requested(control)) return std::unexpected(Stopped{StopCause::Cancel, {}});
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader)));
    total_bytes += size;
    if (total_bytes > limits.max_total_bytes) {
      return std::unexpected(failed(fmt::format("the archive unpacks to more than {} bytes", limits.max_total_bytes)));
    }
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return std::unexpected(failed(archive_message(writer)));
    }
    if (control.on_unpacked) control.on_unpacked(total_bytes);
  }
}

// Unpacks the whole archive from `file` into `work` (which exists).
Unpacking unpack_into(std::FILE* file, const fs::path& work, const ExtractionLimits& limits,
                      const ExtractionControl& control) {
  Reader reader(archive_read_new());
  Writer writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected(failed("out of memory"));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Our own checks keep names inside the work folder; these make libarchive refuse writing through
  // a link or a ".." as well.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  if (archive_read_open_FILE(reader.get(), file) != ARCHIVE_OK) {
    return std::unexpected(failed(archive_message(reader.get())));
  }
  std::uint64_t total_bytes = 0;
  std::uint64_t files = 0;
  for (;;) {
    if (cancel_requested(control)) return std::unexpected(Stopped{StopCause::Cancel, {}});
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader.get())));

    bool skip = false;
    if (auto refused = confine_entry(entry, work, skip)) return std::unexpected(failed(std::move(*refused)));
    if (skip) continue;
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return std::unexpected(failed(archive_message(writer.get())));
    }
    if (archive_entry_filetype(entry) == AE_IFREG) ++files;
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_entry_data(reader.get(), writer.get(), total_bytes, limits, control); !copied) {
        return copied;
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return std::unexpected(failed(archive_message(writer.get())));
    }
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return std::unexpected(failed(archive_message(writer.get())));
  // Folders and links alone are no model: a lone link named like the model folder would otherwise
  // count as a downloaded model.
  if (files == 0) return std::unexpected(failed("the archive holds no file"));
  return {};
}

// The name under which the model's directory is looked up: the catalog's, or the id itself.
std::string target_name(std::string_view model_id) {
  const auto* entry = find_catalog_entry(model_id);
  return entry != nullptr ? model_directory_name(*entry) : std::string(model_id);
}

// Moves `source` to `final_dir`. An existing `final_dir` is set aside first and removed only after
// the move succeeded; when the move fails it is put back.
std::error_code replace_directory(const fs::path& source, const fs::path& final_dir) {
  std::error_code error;
  const fs::path aside = fs::path(final_dir).concat(".replaced");
  bool had_old = fs::exists(fs::symlink_status(final_dir, error));
  if (had_old) {
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    fs::rename(final_dir, aside, error);
    if (error) return error;
  }
  fs::rename(source, final_dir, error);
  std::error_code ignored;
  if (error) {
    if (had_old) fs::rename(aside, final_dir, ignored);
    return error;
  }
  if (had_old) fs::remove_all(aside, ignored);
  return {};
}

// Removes the work folder with everything in it when the unpack ends, however it ends; after a
// success it has been moved away or emptied already.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

ExtractionLimits extraction_limits_for(const ModelCatalogEntry& entry, double size_ratio) {
  constexpr double kBytesPerMb = 1024.0 * 1024.0;
  return ExtractionLimits{
      .max_total_bytes = static_cast<std::uint64_t>(static_cast<double>(entry.size_mb) * kBytesPerMb * size_ratio)};
}

core::AppResult<UnpackEnd> extract_model_archive(const fs::path& archive_path, const fs::path& models_dir,
                                                 std::string_view model_id, const ExtractionLimits& limits,
                                                 const ExtractionControl& control) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archive_path.c_str(), "rb"));
  if (!file) {
    return std::unexpected(
        failure(fmt::format("アーカイブファイルを開けません: {}", std::generic_category().message(errno))));
  }

  const WorkFolder work(models_dir / (std::string(model_id) + ".extracting"));
  std::error_code error;
  fs::remove_all(work.path(), error);  // a stale work folder of an earlier run that could not clean up
  error.clear();
  fs::create_directories(work.path(), error);
  if (error) return std::unexpected(failure(fmt::format("展開ディレクトリの作成に失敗: {}", error.message())));
  // Entries are written by absolute path below the resolved folder: a link above it (a linked home
  // folder) must not count as an archive link.
  fs::path resolved_work = fs::canonical(work.path(), error);
  if (error) return std::unexpected(failure(fmt::format("展開ディレクトリの作成に失敗: {}", error.message())));

  if (auto unpacked = unpack_into(file.get(), resolved_work, limits, control); !unpacked) {
    if (unpacked.error().cause == StopCause::Cancel) {
      core::logger(kLogTarget)->info("モデル {} のアーカイブ展開をキャンセルしました", model_id);
      return UnpackEnd::Cancelled;
    }
    return std::unexpected(unpack_failure(unpacked.error().reason));
  }
  file.reset();

  std::vector<fs::directory_entry> entries;
  fs::directory_iterator listing(work.path(), error);
  if (error) return std::unexpected(failure(fmt::format("展開ディレクトリの読み取りに失敗: {}", error.message())));
  for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(error)) {
    if (error) break;  // an unreadable entry ends the listing; what was read counts
    entries.push_back(*it);
  }

  const fs::path final_dir = models_dir / target_name(model_id);
  std::error_code kind_error;
  const bool single_folder =
      entries.size() == 1 && entries.front().is_directory(kind_error) && !entries.front().is_symlink(kind_error);
  const fs::path source = single_folder ? entries.front().path() : work.path();
  if (const auto moved = replace_directory(source, final_dir)) {
    return std::unexpected(failure(fmt::format("ディレクトリの移動に失敗: {}", moved.message())));
  }

  core::logger(kLogTarget)->info("モデル {} のアーカイブ展開完了: {}", model_id, final_dir.string());
  return UnpackEnd::Unpacked;
}

}  // namespace tamberly::services
