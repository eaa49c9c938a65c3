#include "platform/process_table.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

namespace tamberly::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD in /proc/PID/stat

fs::path proc_path(std::uint32_t pid, const char* entry) {
  return fs::path("/proc") / std::to_string(pid) / entry;
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return content;
}

// True when /proc/PID/stat names a process that runs a program of its own: neither a kernel thread
// nor a zombie. False also when the process is gone.
bool has_user_program(std::uint32_t pid) {
  const auto stat = read_small_file(proc_path(pid, "stat"));
  if (!stat) return false;
  // "pid (comm) state ppid pgrp session tty_nr tpgid flags ..."; comm may hold blanks and brackets,
  // so the fields are counted from its closing bracket, the last one in the line.
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return false;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  std::vector<std::string_view> fields;
  while (!rest.empty() && fields.size() < 7) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const auto end = std::min(rest.find(' '), rest.size());
    if (end > 0) fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (fields.size() < 7) return false;
  const std::string_view state = fields[0];
  unsigned long flags = 0;
  const auto [_, error] = std::from_chars(fields[6].data(), fields[6].data() + fields[6].size(), flags);
  if (error != std::errc()) return false;
  return state != "Z" && state != "X" && (flags & kKernelThreadFlag) == 0;
}

}  // namespace

std::vector<std::uint32_t> list_process_ids() {
  std::vector<std::uint32_t> ids;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::uint32_t pid = 0;
    const auto [last, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed == std::errc() && last == name.data() + name.size() && pid > 0) ids.push_back(pid);
  }
  std::ranges::sort(ids);
  return ids;
}

std::optional<std::string> process_executable_name(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::read_symlink(proc_path(pid, "exe"), error);
  if (!error) {
    std::string name = target.filename().string();
    if (name.ends_with(kDeletedSuffix)) name.resize(name.size() - kDeletedSuffix.size());
    if (name.empty()) return std::nullopt;
    return name;
  }
  // No such link: a kernel thread, a zombie or a process that has just ended.
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  // Usually "permission denied" (another user's process): its short name is still public.
  if (!has_user_program(pid)) return std::nullopt;
  auto comm = read_small_file(proc_path(pid, "comm"));
  if (!comm) return std::nullopt;
  while (!comm->empty() && comm->back() == '\n') comm->pop_back();
  if (comm->empty()) return std::nullopt;
  return comm;
}

}  // namespace tamberly::platform
