/*
 * Finds the resource folder by testing two candidates in order for a resources/ subfolder: the
 * executable's own folder, then the installed share folder. The other functions build on this
 * search.
 */
#include "core/resources.h"

#include "core/paths.h"

#include <system_error>

namespace tamberly::core {

std::expected<std::filesystem::path, std::string> resource_dir_for(const std::filesystem::path& executable_dir) {
  std::error_code error;
  // For example, /usr/bin gives /usr/bin and then /usr/share/tamberly; the first one that holds
  // resources/ wins.
  for (const auto& candidate : {executable_dir, executable_dir.parent_path() / "share" / "tamberly"}) {
    if (std::filesystem::is_directory(candidate / "resources", error)) return candidate;
  }
  return std::unexpected("リソースフォルダが見つかりません: " + executable_dir.string());
}

std::expected<std::filesystem::path, std::string> resource_dir() {
  auto exe_dir = executable_dir();
  if (!exe_dir) return std::unexpected(exe_dir.error());
  return resource_dir_for(*exe_dir);
}

std::expected<std::filesystem::path, std::string> resolve_resource(const std::filesystem::path& relative) {
  auto base = resource_dir();
  if (!base) return std::unexpected(base.error());
  return *base / relative;
}

}  // namespace tamberly::core
