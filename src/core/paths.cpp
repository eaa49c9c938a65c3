/*
 * Resolves the program's folders from the XDG variables, HOME and the /proc link of the running
 * process. Each failure is returned as text in the expected's error instead of being thrown.
 */
#include "core/paths.h"

#include <cstdlib>
#include <system_error>

namespace tamberly::core {
namespace {

// $VAR when it is an absolute path, else $HOME/fallback.
std::expected<std::filesystem::path, std::string> xdg_dir(const char* variable, const char* home_fallback) {
  // A value that does not start with '/' (unset or relative) is ignored, and the HOME fallback is
  // used instead.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return std::unexpected(std::string(variable) + " と HOME のどちらも絶対パスではありません");
  }
  return std::filesystem::path(home) / home_fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir() {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return std::unexpected(base.error());
  return *base / "tamberly";
}

std::expected<std::filesystem::path, std::string> user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code error;
  // The error_code form of read_symlink reports an unreadable link as error text instead of
  // throwing.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error.message());
  return exe;
}

std::expected<std::filesystem::path, std::string> executable_dir() {
  auto exe = executable_path();
  if (!exe) return std::unexpected(exe.error());
  return exe->parent_path();
}

}  // namespace tamberly::core
