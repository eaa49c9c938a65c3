// The autostart registration of a freedesktop session: the desktop entry "tamberly.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart), which the session (GNOME, KDE Plasma, Xfce,
// LXQt, ...) starts at login. Its Exec line runs the program by its absolute path with the argument
// "--autostarted", so the program knows it was started by the session and stays in the tray.
//
// Thread-safety: enable and disable may be called from any thread; the last writer wins.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/autostart.h"

namespace tamberly::platform {

inline constexpr std::string_view kAutostartEntryName = "tamberly.desktop";
inline constexpr std::string_view kAutostartArgument = "--autostarted";

// The value of an Exec key that runs `argv` (program first) as the freedesktop.org Desktop Entry format
// reads it: an argument that needs it is quoted (the program path always is), '"', '`', '$' and
// '\' inside quotes get a backslash, '%' is doubled, and the string escapes (\\, \n, \t, \r) are
// applied last. Fails for an argument that is not UTF-8 or holds another control character, which
// an entry cannot carry.
std::expected<std::string, std::string> desktop_exec_value(const std::vector<std::string>& argv);

// The whole entry that starts `executable` with "--autostarted".
std::expected<std::string, std::string> autostart_entry_text(const std::filesystem::path& executable);

struct AutostartEntry {
  std::filesystem::path file;        // .../autostart/tamberly.desktop
  std::filesystem::path executable;  // absolute
};

class XdgAutostart final : public IAutostart {
 public:
  // `entry` says where the entry lives and what it starts, or why that is unknown (every operation
  // then fails with that text).
  explicit XdgAutostart(std::expected<AutostartEntry, std::string> entry) : entry_(std::move(entry)) {}

  // The user's entry, $XDG_CONFIG_HOME/autostart/tamberly.desktop, starting `executable`.
  static XdgAutostart for_user(const std::expected<std::filesystem::path, std::string>& executable);

  // Writes the entry (folder created when missing), replacing the file whole so a session never
  // reads half an entry.
  std::expected<void, std::string> enable() override;
  // Removes the entry; none being there is no error.
  std::expected<void, std::string> disable() override;

 private:
  std::expected<AutostartEntry, std::string> entry_;
};

}  // namespace tamberly::platform
