/*
 * Builds and manages the login autostart entry of a freedesktop session. `desktop_exec_value`
 * checks each argument, then quotes it where needed, applies the string escapes and doubles
 * percent signs; `autostart_entry_text` puts that Exec value into a fixed entry. `XdgAutostart`
 * holds the entry's path and executable, or the reason they are unknown, and every operation
 * returns that reason first. `enable` writes the text to a temporary file in the autostart folder
 * and renames it over the entry, and `disable` removes the entry.
 */
#include "platform/xdg_autostart.h"

#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "core/paths.h"
#include "core/utf8.h"

namespace tamberly::platform {
namespace {

// Characters that make an argument need quotes (freedesktop.org Desktop Entry format, "The Exec key").
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

// An empty argument is quoted so that it is written as "" and still counts as an argument.
bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(kReservedCharacters) != std::string_view::npos;
}

// Example: the argument a$b becomes "a\$b".
std::string quoted_argument(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The escapes of a string value, read before the quoting.
std::string string_escaped(std::string_view value) {
  // Runs after the quoting, so a backslash added there is doubled: "a\"b" becomes "a\\"b".
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Line breaks, tabs and carriage returns pass because `string_escaped` writes them as escapes;
// other control bytes and DEL fail.
std::expected<void, std::string> check_argument(std::string_view argument) {
  if (!core::is_valid_utf8(argument)) return std::unexpected("自動起動エントリに書けない引数 (UTF-8 ではありません)");
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t' && c != '\r') || byte == 0x7f) {
      return std::unexpected("自動起動エントリに書けない引数 (制御文字を含みます)");
    }
  }
  return {};
}

}  // namespace

// An empty `argv` gives an empty value, not an error.
std::expected<std::string, std::string> desktop_exec_value(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (auto checked = check_argument(argv[i]); !checked) return std::unexpected(checked.error());
    if (i > 0) line.push_back(' ');
    // The program path is always quoted: any path is then written the same way.
    line += (i == 0 || needs_quotes(argv[i])) ? quoted_argument(argv[i]) : argv[i];
  }
  std::string value;
  for (const char c : string_escaped(line)) {
    value.push_back(c);
    if (c == '%') value.push_back('%');  // a literal percent sign, not a field code
  }
  return value;
}

std::expected<std::string, std::string> autostart_entry_text(const std::filesystem::path& executable) {
  auto exec = desktop_exec_value({executable.string(), std::string(kAutostartArgument)});
  if (!exec) return std::unexpected(exec.error());
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=Tamberly\n"
      "Comment=Voice input to text\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      *exec);
}

// Either failure is kept in the object rather than returned, so `enable` and `disable` report it
// later.
XdgAutostart XdgAutostart::for_user(const std::expected<std::filesystem::path, std::string>& executable) {
  if (!executable) return XdgAutostart(std::unexpected(executable.error()));
  const auto config_dir = core::user_config_dir();
  if (!config_dir) return XdgAutostart(std::unexpected(config_dir.error()));
  return XdgAutostart(AutostartEntry{*config_dir / "autostart" / kAutostartEntryName, *executable});
}

std::expected<void, std::string> XdgAutostart::enable() {
  if (!entry_) return std::unexpected(entry_.error());
  const auto& file = entry_->file;
  auto text = autostart_entry_text(entry_->executable);
  if (!text) return std::unexpected(text.error());

  const auto fail = [&file](std::string_view reason) {
    return std::unexpected(fmt::format("自動起動エントリの書き込みに失敗: {}: {}", file.string(), reason));
  };
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail(error.message());

  // Written beside the entry and renamed over it.
  const auto temporary = file.parent_path() / fmt::format(".{}.{}.tmp", file.filename().string(), ::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *text;
    // Closing flushes the text, so a failed write also shows in the stream state checked next.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return fail("ファイルを書けません");
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    // The reason is copied first because the cleanup `remove` reuses `error` and overwrites it.
    const std::string reason = error.message();
    std::filesystem::remove(temporary, error);
    return fail(reason);
  }
  return {};
}

std::expected<void, std::string> XdgAutostart::disable() {
  if (!entry_) return std::unexpected(entry_.error());
  std::error_code error;
  // With an error code, a missing file gives no error, so disabling twice succeeds.
  std::filesystem::remove(entry_->file, error);
  if (error) {
    return std::unexpected(fmt::format("自動起動エントリの削除に失敗: {}: {}", entry_->file.string(), error.message()));
  }
  return {};
}

}  // namespace tamberly::platform
